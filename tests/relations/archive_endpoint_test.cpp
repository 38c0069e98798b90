/*
 * Checks two functions that resolve a relation endpoint inside an in-memory workspace archive: one
 * produces a title and a detail line for export, the other decides whether an archived endpoint is
 * acceptable. Both tables run against the same archive, in which an id without a reference names a
 * document. The first function ignores the id when a reference is given, while the second first
 * demands that the id match the reference's key and only then looks anything up. A row expects
 * either success or an invalid-input error with an exact message.
 */
#include "relations/archive_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relations/relation_store.h"

namespace qw::relations {
namespace {

using records::ResearchAnchor;
using records::ResearchCanvasObject;
using records::ResearchDocument;
using records::ResearchEndpoint;
using records::SceneObjectKind;
using testing::expect_invalid;

// Holds two documents with one id, two anchors, one canvas "v" and one context "ctx" with scenes
// of "v" and "v9". The rows also use the objects idea, linked and frame of scene "v". They are not
// added here and have to come with the helper's context.
records::WorkspaceArchive archive() {
  records::WorkspaceArchive a;
  records::Document document;
  document.id = "d1";
  document.title = "Title";
  document.current_version = 12;
  a.documents.push_back(document);
  document.title = "Second with the same id";
  // push_back copies, so the first d1 keeps "Title". A lookup that took the last match would
  // return this title instead.
  a.documents.push_back(document);
  records::Anchor anchor;
  anchor.id = "a1";
  anchor.quote = "quoted";
  anchor.version = 3;
  a.anchors.push_back(anchor);
  // Reuses the same variable, so a2 keeps the quote and version 3 of a1 and differs only in its id
  // and page. That isolates the page suffix in the description.
  anchor.id = "a2";
  anchor.page = 2;
  a.anchors.push_back(anchor);
  records::Canvas canvas;
  canvas.id = "v";
  a.canvases.push_back(canvas);

  records::Context context = testing::RelationStore::context("ctx", "w", "v");
  records::SceneObject labelled = testing::RelationStore::scene_object("labelled", SceneObjectKind::shape);
  labelled.label = "the label";
  records::SceneObject texted = testing::RelationStore::scene_object("texted", SceneObjectKind::text);
  texted.text = "the text";
  // Text wins over label: this object is described as "the text", and only one without text falls
  // back to its label.
  texted.label = "unused";
  context.scenes[0].objects.push_back(labelled);
  context.scenes[0].objects.push_back(texted);
  // A later scene of another canvas "v9", which the archive lacks.
  records::SceneSnapshot later;
  later.canvas_id = "v9";
  later.revision = 8;
  // Scene "v" has an object of the same id, so the canvas id must pick the scene. The revision 8
  // in the expected detail line, against 5 for "v", shows which one was used.
  later.objects = {testing::RelationStore::scene_object("idea", SceneObjectKind::idea)};
  context.scenes.push_back(later);
  a.contexts.push_back(context);
  return a;
}

struct DescribeCase {
  const char* name;
  std::string id;
  std::optional<ResearchEndpoint> ref;
  EndpointDescription want;  // empty title: refused with `message`
  // The loop goes by this field: empty means the call must succeed, even where the expected title
  // is empty, as for the idea on "v9".
  std::string_view message = {};
};

TEST(DescribeExportEndpoint, EachKind) {
  const DescribeCase kCases[] = {
      {"bare document id, first match", "d1", std::nullopt, {"Title", "文稿 · 版本 12"}},
      {"anchor without page", "a1", ResearchAnchor{"a1"}, {"quoted", "选段 · 版本 3"}},
      {"anchor with page", "a2", ResearchAnchor{"a2"}, {"quoted", "选段 · 版本 3 · 第 2 页"}},
      {"free idea with text", "k", ResearchCanvasObject{"ctx", "v", "texted"}, {"the text", "画布想法 · 布局版本 5"}},
      {"free idea without text", "k", ResearchCanvasObject{"ctx", "v", "labelled"},
       {"the label", "画布想法 · 布局版本 5"}},
      {"revision of the scene it was found in", "k", ResearchCanvasObject{"ctx", "v9", "idea"},
       {"", "画布想法 · 布局版本 8"}},
      // The id is not compared with the reference.
      {"id ignored beside a reference", "anything", ResearchDocument{"d1"}, {"Title", "文稿 · 版本 12"}},
      {"missing document", "d9", std::nullopt, {}, "关系文稿缺失"},
      {"missing anchor", "a9", ResearchAnchor{"a9"}, {}, "关系片段缺失"},
      {"missing context", "k", ResearchCanvasObject{"ctx9", "v", "idea"}, {}, "关系场景缺失"},
      {"missing object", "k", ResearchCanvasObject{"ctx", "v", "gone"}, {}, "关系端点未包含在指定的冻结场景中"},
  };
  const records::WorkspaceArchive a = archive();
  for (const DescribeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto described = describe_export_endpoint(a, c.id, c.ref);
    if (c.message.empty()) {
      // ASSERT ends the whole test, since there is no description to read after a failure. Rows
      // after the failing one are then not run.
      ASSERT_TRUE(described) << described.error().message;
      EXPECT_EQ(*described, c.want);
    } else {
      ASSERT_FALSE(described);
      expect_invalid(described.error(), c.message);
    }
  }
}

struct ArchivedCase {
  const char* name;
  std::string id;
  std::optional<ResearchEndpoint> ref;
  std::string_view message;  // empty: passes
};

// The key of a canvas object is "scene:", then context, canvas and instance id, as in
// scene:ctx:v:idea, so the bare "idea" is refused. An object found in its scene must still pass
// further checks: its canvas has to be in the archive, and neither a frame nor an idea that
// carries a document is accepted. The idea on "v9" is refused here although the description above
// accepts it.
TEST(CheckArchivedRelationEndpoint, EachKind) {
  const ArchivedCase kCases[] = {
      {"bare document id", "d1", std::nullopt, {}},
      {"anchor", "a1", ResearchAnchor{"a1"}, {}},
      {"free idea", "scene:ctx:v:idea", ResearchCanvasObject{"ctx", "v", "idea"}, {}},
      // The key is compared before anything is looked up.
      {"key mismatch of a missing anchor", "a1", ResearchAnchor{"a9"}, "归档关系端点标识不一致"},
      {"bare instance id", "idea", ResearchCanvasObject{"ctx", "v", "idea"}, "归档关系端点标识不一致"},
      {"missing document", "d9", std::nullopt, "归档关系引用了缺失的文稿"},
      {"missing anchor", "a9", ResearchAnchor{"a9"}, "归档关系引用了缺失的片段"},
      {"missing context", "scene:ctx9:v:idea", ResearchCanvasObject{"ctx9", "v", "idea"}, "归档关系的场景来源缺失"},
      {"missing object", "scene:ctx:v:gone", ResearchCanvasObject{"ctx", "v", "gone"},
       "关系端点未包含在指定的冻结场景中"},
      {"canvas missing from the archive", "scene:ctx:v9:idea", ResearchCanvasObject{"ctx", "v9", "idea"},
       "归档场景端点无效"},
      {"idea carrying a document", "scene:ctx:v:linked", ResearchCanvasObject{"ctx", "v", "linked"},
       "归档场景端点无效"},
      {"frame", "scene:ctx:v:frame", ResearchCanvasObject{"ctx", "v", "frame"}, "归档场景端点无效"},
  };
  const records::WorkspaceArchive a = archive();
  for (const ArchivedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto checked = check_archived_relation_endpoint(a, c.id, c.ref);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      expect_invalid(checked.error(), c.message);
    }
  }
}

}  // namespace
}  // namespace qw::relations
