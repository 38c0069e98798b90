/*
 * Converts editor projections, written as JSON text, into scene input and checks the result or the
 * first error. Small helpers write the objects, references and materials; convert() parses them
 * and calls scene_input_from_projection under the connection lock, against documents, anchors and
 * discussions seeded in SetUp. One large table fixes the order of the checks, and the other tests
 * cover the mapping of fields, the effect of several materials on one object, and the sources
 * taken from a discussion's history.
 */
#include "context/scene_projection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_store_fixture.h"
#include "db/anchor_statements.h"
#include "json/convert.h"

namespace qw::context {
namespace {

using testing::expect_error;

// A projected object; `extra` members start with a comma.
std::string projected(const std::string& id, const std::string& kind, const std::string& ref,
                      const std::string& extra = "") {
  // The title, text and formula are derived from the id, so an expected value shows which object
  // and which member it came from. The reference is inserted as raw JSON, not as a string.
  return R"({"instance_id":")" + id + R"(","kind":")" + kind + R"(","ref":)" + ref + R"(,"title":"T )" + id +
         R"(","text":"text )" + id + R"(","formulas":["f )" + id + R"("],"parent_ids":[],"child_ids":[])" + extra + "}";
}
// Version 1 is what add_document stores; another number gives a reference that does not match the
// stored row.
std::string document_ref(const std::string& document_id, int version = 1) {
  return R"({"type":"document","document_id":")" + document_id + R"(","version":)" + std::to_string(version) + "}";
}
std::string anchor_ref(const std::string& anchor_id, const std::string& document_id) {
  return R"({"type":"anchor","anchor_id":")" + anchor_id + R"(","document_id":")" + document_id + R"(","version":1})";
}
// The reference of an object that lives only in the editor, with neither document nor anchor
// behind it.
const std::string kEditorRef = R"({"type":"editor"})";

std::string material(const std::string& object_id, const std::string& group, const std::string& legacy = "",
                     const std::string& key = "k", bool include = true) {
  // The legacy text is raw JSON, and when empty the member is left out altogether, which is a
  // different case from an empty object.
  return R"({"key":")" + key + R"(","group":")" + group + R"(","objectId":")" + object_id + R"(","include":)" +
         (include ? "true" : "false") + (legacy.empty() ? "" : R"(,"legacy":)" + legacy) + "}";
}
std::string anchor_legacy(const std::string& anchor_id) { return R"({"anchor_id":")" + anchor_id + R"("})"; }
std::string document_legacy(const std::string& document_id) { return R"({"document_id":")" + document_id + R"("})"; }

class SceneProjection : public testing::ContextStoreTest {
 protected:
  void SetUp() override {
    ContextStoreTest::SetUp();
    doc_ = add_document("w", "Doc", "body");
    doc2_ = add_document("w", "Doc2", "second");
    foreign_doc_ = add_document("v", "Foreign", "foreign");
    // Two anchors in the same document let a test vary the anchor while the document still agrees.
    add_anchor("a1", "w", doc_);
    add_anchor("a2", "w", doc_);
    // Both the anchor and its document belong to "v", for the checks on foreign workspaces.
    add_anchor("av", "v", foreign_doc_);
    // Three discussions for three outcomes: one names the stored context c1, one has a number
    // where text is needed, and one names a context that does not exist.
    disc_ = add_discussion(R"({"context_id":"c1"})");
    bare_disc_ = add_discussion(R"({"context_id":7})");
    lost_disc_ = add_discussion(R"({"context_id":"gone"})");
    records::Context context;
    context.id = "c1";
    context.workspace_id = "w";
    // Sources 1 and 2 share document and version and differ only by the anchor, so a history key
    // for that document matches both and shows which is preferred.
    context.sources = {source(1, doc_, "a1"), source(2, doc_, ""), source(3, doc2_, "")};
    context.created_at = "2025-01-01T00:00:00.000Z";
    add_context(context);
  }

  static records::ContextSource source(std::uint64_t number, const std::string& document_id,
                                       const std::string& anchor_id) {
    records::ContextSource s;
    s.number = number;
    s.document_id = document_id;
    s.version = 1;
    // An empty argument stands for no anchor, so the member stays absent rather than holding an
    // empty string.
    if (!anchor_id.empty()) s.anchor_id = anchor_id;
    return s;
  }

  void add_anchor(const std::string& id, const std::string& workspace, const std::string& document_id) {
    // Filled by position, so the order must follow the record. The version is 1, like that of the
    // stored documents and of anchor_ref.
    records::Anchor anchor{
        id, workspace, document_id, 1, "b1", "body", 0, "", "", std::nullopt, "2025-01-01T00:00:00.000Z"};
    auto stored = run([&](db::Connection& c) { return db::insert_anchor(c, anchor); });
    EXPECT_TRUE(stored) << stored.error().cause;
  }

  std::string add_discussion(const std::string& metadata) {
    // add_document knows only the plain kind and empty metadata, so the row is stored first and
    // then updated.
    std::string id = add_document("w", "Discussion", "answer");
    sql("UPDATE documents SET kind='discussion', metadata='" + metadata + "' WHERE id='" + id + "'");
    return id;
  }

  // The workspace argument is the one written into the projection; the call itself is made for
  // "w", so "v" gives a mismatch.
  std::expected<records::SceneContextInput, error::ApiError> convert(const std::string& objects,
                                                                     const std::string& materials,
                                                                     const std::string& write_ids = "[]",
                                                                     const std::string& workspace = "w") {
    // The parts are joined into one JSON text, so objects and materials are comma-separated lists
    // without brackets. The write scope has no bounds, and the revision is -4 to show that the
    // number is passed on as it stands.
    auto input = json::from_json_text<records::ProjectionInput>(
        R"({"question":"q","mode":"relation","projection":{"workspace_id":")" + workspace +
        R"(","canvas_id":"cv","canvas_revision":-4,"entry":"from the toolbar","viewport":{"zoom":2},"objects":[)" +
        objects + R"(]},"materials":[)" + materials + R"(],"write_scope":{"allow_create":true,"object_ids":)" +
        write_ids + R"(},"visuals":[{"asset_id":"s","object_ids":["x"]}]})");
    EXPECT_TRUE(input) << input.error().message;
    // Text that does not parse would otherwise look like a refusal by the conversion, so it is
    // reported as a test failure and given its own message.
    if (!input) return std::unexpected(error::api_error_invalid_input("test input does not read"));
    return locked([&](db::Connection& c) { return scene_input_from_projection(c, *input, "w"); });
  }

  std::string doc_, doc2_, foreign_doc_, disc_, bare_disc_, lost_disc_;
};

// Most rows break two rules at once, and the expected message tells which is checked first. The
// whole projection comes first: its workspace, repeated ids, then included materials without an
// object. After that objects are taken in turn, the kind before the materials.
TEST_F(SceneProjection, FailuresInTheirOrder) {
  const std::string kUnsupported = "场景对象类型不受支持";
  const std::string kNoExactBody = "所选正文缺少精确材料引用";
  const std::string kNotFound = "未找到记录";
  // Two empty ids count as a repeat like any other equal ids.
  const std::string empty_twice = projected("", "idea", kEditorRef) + "," + projected("", "idea", kEditorRef);
  struct Case {
    const char* name;
    std::string objects, materials, write_ids, workspace;
    std::uint16_t status;
    std::string message;
  };
  // For an anchor the order is: it exists, it is in the workspace, then it fits the object. For
  // history it is: a document is named, exists and is in the workspace, its metadata names a
  // context as text, that context exists, and the key is among its sources. For example, c1 holds
  // the document at version 1, so a key ending in @2 reaches the last check and fails there. The
  // two final rows show that objects and materials are handled one by one, the earlier one's error
  // winning.
  const Case kCases[] = {
      {"another workspace before repeated ids", empty_twice, material("nowhere", "body"), "[]", "v", 422,
       "场景投影属于其他工作区"},
      {"two empty instance ids before a material without object", empty_twice, material("nowhere", "body"), "[]", "w",
       422, "场景实例标识重复"},
      {"an included material without object before the kinds", projected("s", "shape", kEditorRef),
       material("nowhere", "body"), R"(["s"])", "w", 422, "选入材料缺少对应场景对象"},
      {"a shape in the write scope", projected("s", "shape", kEditorRef), "", R"(["s"])", "w", 422, kUnsupported},
      {"text with a material", projected("t", "text", kEditorRef), material("t", "body"), "[]", "w", 422, kUnsupported},
      {"connector is not the editor's name", projected("c", "connector", kEditorRef), material("c", "body"), "[]", "w",
       422, kUnsupported},
      {"kinds are case-sensitive", projected("i", "Idea", kEditorRef), material("i", "body"), "[]", "w", 422,
       kUnsupported},
      {"the kind before a missing anchor", projected("s", "shape", kEditorRef),
       material("s", "body", anchor_legacy("nope")), "[]", "w", 422, kUnsupported},
      {"missing anchor", projected("i", "idea", kEditorRef), material("i", "other", anchor_legacy("nope")), "[]", "w",
       404, kNotFound},
      {"anchor of another workspace before the body check", projected("d", "document", document_ref(doc2_)),
       material("d", "body", anchor_legacy("av")), "[]", "w", 422, "选入锚点属于其他工作区"},
      {"body excerpt of another document", projected("d", "document", document_ref(doc2_)),
       material("d", "body", anchor_legacy("a1")), "[]", "w", 422, "选段与场景文稿引用不一致"},
      {"body excerpt of an object without document", projected("i", "idea", kEditorRef),
       material("i", "body", anchor_legacy("a1")), "[]", "w", 422, "选段与场景文稿引用不一致"},
      {"fragment card with another anchor", projected("f", "fragment", anchor_ref("a1", doc_)),
       material("f", "body", anchor_legacy("a2")), "[]", "w", 422, "片段卡片与所选锚点不一致"},
      {"full text of another document", projected("d", "document", document_ref(doc_)),
       material("d", "history", document_legacy(doc2_)), "[]", "w", 422, "选入正文与场景文稿引用不一致"},
      {"full text of an object without document", projected("i", "idea", kEditorRef),
       material("i", "body", document_legacy(doc2_)), "[]", "w", 422, "选入正文与场景文稿引用不一致"},
      {"body of a document card", projected("d", "document", document_ref(doc_)), material("d", "body"), "[]", "w", 422,
       kNoExactBody},
      {"body of a fragment card", projected("f", "fragment", anchor_ref("a1", doc_)), material("f", "body"), "[]", "w",
       422, kNoExactBody},
      {"history of an object without document", projected("i", "idea", kEditorRef), material("i", "history"), "[]", "w",
       422, "历史来源缺少讨论文稿"},
      {"history of a missing document", projected("d", "discussion", document_ref("nope")), material("d", "history"),
       "[]", "w", 404, kNotFound},
      {"history of another workspace", projected("d", "discussion", document_ref(foreign_doc_)),
       material("d", "history"), "[]", "w", 422, "文稿属于其他工作区"},
      {"history without a text context_id", projected("d", "discussion", document_ref(bare_disc_)),
       material("d", "history"), "[]", "w", 422, "讨论缺少历史上下文，请补选来源"},
      {"history of a missing context", projected("d", "discussion", document_ref(lost_disc_)),
       material("d", "history", "", "hist-doc:" + doc_ + "@1"), "[]", "w", 404, kNotFound},
      {"history key of another version", projected("d", "discussion", document_ref(disc_)),
       material("d", "history", "", "hist-doc:" + doc_ + "@2"), "[]", "w", 422, "勾选的历史材料未包含在讨论快照中"},
      {"an earlier object's material before a later kind",
       projected("d", "document", document_ref(doc_)) + "," + projected("s", "shape", kEditorRef),
       material("d", "body"), R"(["s"])", "w", 422, kNoExactBody},
      {"an earlier material of the object first", projected("d", "document", document_ref(doc_)),
       material("d", "body", anchor_legacy("nope")) + "," + material("d", "body"), "[]", "w", 404, kNotFound},
  };
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto converted = convert(c.objects, c.materials, c.write_ids, c.workspace);
    ASSERT_FALSE(converted);
    // The table holds only two kinds of failure, so the code follows from the status.
    expect_error(converted.error(), c.status, c.status == 404 ? "not_found" : "invalid_input", c.message);
  }
}

TEST_F(SceneProjection, TheSceneFormOfTheRequest) {
  // The shape has neither a material nor a place in the write scope, so it is dropped silently; in
  // the failure table the same kind is an error once it is selected.
  std::string objects =
      projected("skip", "shape", kEditorRef) + "," +
      projected("edge", "link", R"({"type":"relation","relation_id":"r1"})",
                R"(,"layout":{"x":1,"y":-2,"width":3,"height":0,"rotate":-0.25},"unreadable":"blurred",)"
                R"("link":{"label":"supports","source_instance":"a","target_instance":"b",)"
                R"("source_point":[1,2],"target_point":[3,4]})") +
      "," + projected("plain", "frame", kEditorRef) + "," + projected("", "image", kEditorRef);
  // parent_ids and child_ids of the edge are replaced to see both lists and the first parent.
  objects.replace(objects.find(R"("parent_ids":[],"child_ids":[],"layout")"),
                  std::string(R"("parent_ids":[],"child_ids":[])").size(),
                  R"("parent_ids":["p1","p2"],"child_ids":["c1"])");
  // The material for "nowhere" is not included, so its missing object is no error. The other three
  // each keep their object in the scene.
  auto converted = convert(objects, material("edge", "body") + "," + material("nowhere", "body", "", "k", false) + "," +
                                        material("plain", "notes") + "," + material("", "body"));
  ASSERT_TRUE(converted) << converted.error().message;
  const records::SceneContextInput& scene = *converted;
  EXPECT_EQ(scene.question, "q");
  EXPECT_EQ(scene.mode, records::ContextMode::relation);
  EXPECT_EQ(scene.canvas_id, "cv");
  // A negative revision passes through unchanged; the conversion does not judge it.
  EXPECT_EQ(scene.expected_revision, -4);
  EXPECT_EQ(scene.entry, std::optional<std::string>("from the toolbar"));
  EXPECT_EQ(scene.viewport, json::Value(json::Object{{"zoom", json::Value(2)}}));
  EXPECT_EQ(scene.write_scope, (records::WriteScope{true, {}, std::nullopt}));
  EXPECT_EQ(scene.visuals, (std::vector<records::VisualInput>{{"s", {"x"}}}));
  // The projection fills none of these lists here: no material names an anchor or belongs to the
  // history group.
  EXPECT_TRUE(scene.document_ids.empty());
  EXPECT_TRUE(scene.inherit_context_ids.empty());
  EXPECT_TRUE(scene.anchor_ids.empty());
  EXPECT_TRUE(scene.frozen_sources.empty());
  EXPECT_FALSE(scene.inherit_discussion_sources);

  // Four objects went in and three come out, in their original order.
  ASSERT_EQ(scene.objects.size(), 3u);
  // Members not set below must keep their defaults. In particular the body material neither fails
  // nor copies the text of an object that refers to a relation.
  records::SceneObject edge;
  edge.id = "edge";
  // The editor's "link" becomes a connector, whereas the failure table shows that "connector"
  // itself is refused as input.
  edge.kind = records::SceneObjectKind::connector;
  edge.bounds = records::Bounds{1, -2, 3, 0};
  edge.rotation = -0.25;
  // The single parent is the first of the list, and the whole list is kept as well.
  edge.parent_id = "p1";
  edge.relation_id = "r1";
  edge.source_id = "a";
  edge.target_id = "b";
  // The link's own label is used here, not the title "T edge".
  edge.label = "supports";
  edge.parent_ids = {"p1", "p2"};
  edge.child_ids = {"c1"};
  edge.source_point = records::Point{1, 2};
  edge.target_point = records::Point{3, 4};
  edge.unreadable = "blurred";
  EXPECT_EQ(scene.objects[0], edge);
  // A material of another group keeps its object, which stays a plain reference.
  records::SceneObject plain;
  plain.id = "plain";
  plain.kind = records::SceneObjectKind::frame;
  // Without a link the label is the title. Text and formulas stay empty because this object is not
  // read inline.
  plain.label = "T plain";
  EXPECT_EQ(scene.objects[1], plain);
  // An empty instance id alone is kept; an editor body is read inline.
  EXPECT_EQ(scene.objects[2].id, "");
  EXPECT_EQ(scene.objects[2].read_scope, records::ReadScope::inline_text);
  // The id is empty, so the derived text is "text " with nothing after the space.
  EXPECT_EQ(scene.objects[2].text, "text ");
  EXPECT_EQ(scene.objects[2].formulas, std::vector<std::string>{"f "});
}

TEST_F(SceneProjection, MaterialsActInOrderOnTheObject) {
  std::string fragment_then_full = projected("f1", "fragment", anchor_ref("a1", doc_));
  std::string full_then_fragment = projected("f2", "fragment", anchor_ref("a1", doc_));
  // The reference says version 3 although the stored document is at 1, which shows that the
  // conversion copies the number without comparing it.
  std::string card = projected("d", "document", document_ref(doc2_, 3));
  // The two fragments get the same pair of materials in opposite order, so any difference in the
  // result comes from the order alone.
  auto converted = convert(
      fragment_then_full + "," + full_then_fragment + "," + card,
      material("f1", "body", anchor_legacy("a1")) + "," + material("f1", "body", document_legacy(doc_)) + "," +
          material("f2", "body", document_legacy(doc_)) + "," + material("f2", "body", anchor_legacy("a1")) + "," +
          material("d", "notes", anchor_legacy("a2")) + "," + material("d", "body", document_legacy(doc2_)));
  ASSERT_TRUE(converted) << converted.error().message;
  ASSERT_EQ(converted->objects.size(), 3u);
  // The full text came last and replaces the excerpt chosen before it.
  EXPECT_EQ(converted->objects[0].read_scope, records::ReadScope::full);
  // Here the excerpt came last, so it narrows the full text again and sets the anchor.
  EXPECT_EQ(converted->objects[1].read_scope, records::ReadScope::excerpt);
  EXPECT_EQ(converted->objects[1].anchor_id, std::optional<std::string>("a1"));
  // Outside the body group an excerpt of another document is only listed; the card keeps its
  // own reference's version, which the route compares later.
  EXPECT_EQ(converted->objects[2].read_scope, records::ReadScope::full);
  EXPECT_EQ(converted->objects[2].anchor_id, std::nullopt);
  EXPECT_EQ(converted->objects[2].version, std::optional<std::int64_t>(3));
  EXPECT_EQ(converted->objects[2].text, "");
  // Anchors are listed in the order the materials are handled, and repeats stay: a1 comes once
  // from each fragment, a2 from the card's notes.
  EXPECT_EQ(converted->anchor_ids, (std::vector<std::string>{"a1", "a1", "a2"}));
}

TEST_F(SceneProjection, HistoryMaterialsBecomeFrozenSources) {
  std::string discussion = projected("d", "discussion", document_ref(disc_));
  // The second document is asked for first, so the result must follow the order of the materials,
  // 3 before 1, not that of the source numbers.
  auto converted = convert(discussion, material("d", "history", "", "hist-doc:" + doc2_ + "@1") + "," +
                                           material("d", "history", "", "hist-doc:" + doc_ + "@1"));
  ASSERT_TRUE(converted) << converted.error().message;
  // The first source with the key wins: the excerpt numbered 1 before the whole document.
  EXPECT_EQ(converted->frozen_sources, (std::vector<records::FrozenSource>{{"c1", 3}, {"c1", 1}}));
  ASSERT_EQ(converted->objects.size(), 1u);
  // The history group adds sources but does not read the discussion itself, so its card stays a
  // plain reference.
  EXPECT_EQ(converted->objects[0].read_scope, records::ReadScope::reference);
  EXPECT_EQ(converted->objects[0].document_id, std::optional<std::string>(disc_));
}

}  // namespace
}  // namespace qw::context
