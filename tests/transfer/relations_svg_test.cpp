#include "transfer/relations_svg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw::transfer {
namespace {

using records::WorkspaceArchive;

// The fixed pieces of the drawing, written out as the drawing's format fixes them.
std::string prologue(int width, int height) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(width) + " " +
         std::to_string(height) +
         "\" role=\"img\"><rect width=\"100%\" height=\"100%\" fill=\"#fcfcfb\"/><defs><marker id=\"arrow\" "
         "viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"6\" markerHeight=\"6\" "
         "orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#718096\"/></marker></defs>";
}

std::string text(int x, int y, int size, const std::string& content) {
  return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" font-size=\"" + std::to_string(size) +
         "\" font-family=\"system-ui,sans-serif\" fill=\"#343432\">" + content + "</text>";
}

std::string box(int y, const std::string& line_one, const std::string& line_two, const std::string& subtitle) {
  return "<rect x=\"50\" y=\"" + std::to_string(y) +
         "\" width=\"580\" height=\"100\" rx=\"12\" fill=\"white\" stroke=\"#c9c8c4\"/>" + text(68, y + 30, 16, line_one) +
         text(68, y + 54, 16, line_two) + text(68, y + 81, 12, subtitle);
}

std::string arrow(const std::string& d, bool in_context) {
  return "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + (in_context ? "#bb684c" : "#718096") +
         "\" stroke-width=\"2\" marker-end=\"url(#arrow)\"/>";
}

records::Document document(std::string id, std::string title, std::int64_t version) {
  records::Document d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.current_version = version;
  return d;
}

records::Relation relation(std::string source, std::string target, std::string kind, std::string label,
                           bool in_context = false) {
  records::Relation r;
  r.source_id = std::move(source);
  r.target_id = std::move(target);
  r.kind = std::move(kind);
  r.label = std::move(label);
  r.include_in_context = in_context;
  return r;
}

std::string render(const WorkspaceArchive& archive) {
  auto svg = render_relations_svg(archive);
  EXPECT_TRUE(svg.has_value());
  return svg ? *svg : std::string();
}

TEST(RenderRelationsSvg, EmptyWorkspace) { EXPECT_EQ(render({}), prologue(900, 140) + "</svg>"); }

TEST(RenderRelationsSvg, OneDocument) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", "A", 1)};
  EXPECT_EQ(render(archive), prologue(900, 320) + box(70, "A", "", "文稿 · 版本 1") + "</svg>");
}

TEST(RenderRelationsSvg, ContextLinkAndReference) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", "One", 1), document("d2", "Two", 2)};
  archive.relations = {relation("d1", "d2", "context", "", true), relation("d2", "d1", "reference", "")};
  std::string want = prologue(1080, 500) + arrow("M 630 105 H 720 V 285 H 630", true) + text(726, 183, 12, "上下文") +
                     arrow("M 630 293 H 810 V 113 H 630", false) + text(816, 191, 12, "引用") +
                     box(70, "One", "", "文稿 · 版本 1") + box(250, "Two", "", "文稿 · 版本 2") + "</svg>";
  EXPECT_EQ(render(archive), want);
}

TEST(RenderRelationsSvg, AnchorEndpointWithPage) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", "Doc", 3)};
  records::Anchor anchor;
  anchor.id = "a1";
  anchor.quote = "q<&>";
  anchor.version = 3;
  anchor.page = 2;
  archive.anchors = {anchor};
  records::Relation r = relation("a1", "d1", "association", "");
  r.source_ref = records::ResearchEndpoint{records::ResearchAnchor{"a1"}};
  archive.relations = {r};
  std::string want = prologue(990, 500) + arrow("M 630 285 H 720 V 105 H 630", false) + text(726, 183, 12, "关联") +
                     box(70, "Doc", "", "文稿 · 版本 3") + box(250, "q&lt;&amp;&gt;", "", "选段 · 版本 3 · 第 2 页") +
                     "</svg>";
  EXPECT_EQ(render(archive), want);
}

TEST(RenderRelationsSvg, SceneEndpointAndEscapedQuotes) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", "Doc", 1)};
  records::Context context;
  context.id = "c1";
  records::SceneSnapshot scene;
  scene.canvas_id = "v1";
  scene.revision = 4;
  records::SceneObject idea;
  idea.id = "idea1";
  idea.kind = records::SceneObjectKind::idea;
  idea.label = "L'\"";
  scene.objects = {idea};
  context.scenes = {scene};
  archive.contexts = {context};
  records::Relation r = relation("d1", "scene:c1:v1:idea1", "association", "a'b\"c");
  r.target_ref = records::ResearchEndpoint{records::ResearchCanvasObject{"c1", "v1", "idea1"}};
  archive.relations = {r};
  std::string want = prologue(990, 500) + arrow("M 630 105 H 720 V 285 H 630", false) +
                     text(726, 183, 12, "a&apos;b&quot;c") + box(70, "Doc", "", "文稿 · 版本 1") +
                     box(250, "L&apos;&quot;", "", "画布想法 · 布局版本 4") + "</svg>";
  EXPECT_EQ(render(archive), want);
}

TEST(RenderRelationsSvg, LongTitleOverTwoLines) {
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "字";
  WorkspaceArchive archive;
  archive.documents = {document("d1", wide + std::string(26, 'a') + "bbbb", 1),
                       document("d2", std::string(28, 'x'), 1)};
  std::string line_one;
  for (int i = 0; i < 28; ++i) line_one += "字";
  std::string want = prologue(900, 500) + box(70, line_one, "字字" + std::string(26, 'a'), "文稿 · 版本 1") +
                     box(250, std::string(28, 'x'), "", "文稿 · 版本 1") + "</svg>";
  EXPECT_EQ(render(archive), want);
}

// Every relation a loop on one box: the lanes, the repeating offsets and the label pieces.
TEST(RenderRelationsSvg, LabelsPerKindAndLanes) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", "D", 1)};
  archive.relations = {relation("d1", "d1", "context", ""),     relation("d1", "d1", "reference", ""),
                       relation("d1", "d1", "association", ""), relation("d1", "d1", "Context", ""),
                       relation("d1", "d1", "context", "abcdefghijklm"), relation("d1", "d1", "other", ""),
                       relation("d1", "d1", "association", "x")};
  std::string want = prologue(1530, 320) + arrow("M 630 105 H 720 V 105 H 630", false) + text(726, 93, 12, "上下文") +
                     arrow("M 630 113 H 810 V 113 H 630", false) + text(816, 101, 12, "引用") +
                     arrow("M 630 121 H 900 V 121 H 630", false) + text(906, 109, 12, "关联") +
                     arrow("M 630 129 H 990 V 129 H 630", false) + text(996, 117, 12, "Contex") +
                     text(996, 133, 12, "t") + arrow("M 630 137 H 1080 V 137 H 630", false) +
                     text(1086, 125, 12, "abcdef") + text(1086, 141, 12, "ghijkl") + text(1086, 157, 12, "m") +
                     arrow("M 630 145 H 1170 V 145 H 630", false) + text(1176, 133, 12, "other") +
                     arrow("M 630 105 H 1260 V 105 H 630", false) + text(1266, 93, 12, "x") +
                     box(70, "D", "", "文稿 · 版本 1") + "</svg>";
  EXPECT_EQ(render(archive), want);
}

TEST(RenderRelationsSvg, SharedEndpointsMakeOneBox) {
  WorkspaceArchive archive;
  records::Anchor anchor;
  anchor.id = "a1";
  anchor.quote = "Q";
  anchor.version = 1;
  archive.anchors = {anchor};
  archive.documents = {document("d1", "D", 1)};
  records::Relation first = relation("a1", "d1", "x", "");
  first.source_ref = records::ResearchEndpoint{records::ResearchAnchor{"a1"}};
  // The document's id joins its box whatever the typed reference says.
  records::Relation second = relation("d1", "a1", "y", "");
  second.source_ref = records::ResearchEndpoint{records::ResearchAnchor{"a1"}};
  archive.relations = {first, second};
  std::string want = prologue(1080, 500) + arrow("M 630 285 H 720 V 105 H 630", false) + text(726, 183, 12, "x") +
                     arrow("M 630 113 H 810 V 293 H 630", false) + text(816, 191, 12, "y") +
                     box(70, "D", "", "文稿 · 版本 1") + box(250, "Q", "", "选段 · 版本 1") + "</svg>";
  EXPECT_EQ(render(archive), want);
}

// Code points XML 1.0 forbids become U+FFFD one for one; tab, line feed and return stay.
TEST(RenderRelationsSvg, ForbiddenCodePointsReplaced) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", std::string("a\x01") + "\x0b\x0c\x1f" + "\xEF\xBF\xBE\xEF\xBF\xBF\t\n\rb\xEF\xBF\xBD", 1)};
  std::string replaced = "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\t\n\rb\xEF\xBF\xBD";
  EXPECT_EQ(render(archive), prologue(900, 320) + box(70, replaced, "", "文稿 · 版本 1") + "</svg>");
}

TEST(RenderRelationsSvg, UndescribableEndpointFailsTheDrawing) {
  WorkspaceArchive archive;
  archive.documents = {document("d1", "D", 1)};
  archive.relations = {relation("d1", "d1", "x", ""), relation("d1", "d9", "x", "")};
  auto svg = render_relations_svg(archive);
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().status, 422);
  EXPECT_EQ(svg.error().message, "关系文稿缺失");
}

}  // namespace
}  // namespace qw::transfer
