/*
 * Checks the steps from which a canvas edit is made: opening or building the drawing, adding child
 * blocks, loading link views, finding what an endpoint stands for, and committing the result. The
 * drawing is a Yjs document whose blocks include cards and a surface, and the surface holds shapes
 * and connectors. The JSON state around it carries links, link views and fragments. A commit
 * receives the open transaction and the views, then updates the state and the object list
 * together.
 */
#include "canvas_state/canvas_edit.h"

#include <gtest/gtest.h>

#include "canvas_state/card_rule.h"
#include "canvas_state/drawing_edits.h"
#include "canvas_state/endpoint_instance.h"
#include "canvas_state/link_views.h"
#include "json/writer.h"
#include "state_fixture.h"

namespace qw::canvas_state {
namespace {

using test::at;
using test::canvas_with;
using test::DrawingBuilder;
using test::json_of;
using test::opened;

// Keys the commit does not manage, such as "custom", pass through unchanged, as do the fragments.
// The links are made again from the views: v1 gives r1, v2 has no relation and gives nothing, and
// the stale entry disappears. The view version goes from 1 to 2.
TEST(CanvasCommit, KeepsUnknownKeysAndRebuildsLinks) {
  json::Value fragments = json::Object{{"x", json::Object{{"document_id", "d"}}}};
  json::Value stored = DrawingBuilder().card("c", "doc", "[1,2,3,4]").state(json::Object{
      {"fragments", fragments},
      {"custom", json::Array{1, "two"}},
      {"links", json::Object{{"stale", "r-old"}}},
      {"view_version", 1}});
  records::Canvas canvas = canvas_with(stored);
  CanvasDocument document = opened(stored);
  // The edit is made in this transaction, which is still open when it is handed to the commit, so
  // the saved update has to include changes made so far.
  yjs::Transaction txn(document.doc);
  document.blocks().get("c")->as_map()->set(txn, "prop:xywh", "[5,6,7,8]");
  json::Object views{{"v1", new_link_view("v1", "r1", "a", "b")}, {"v2", new_link_view("v2", nullptr, "a", "b")}};
  ASSERT_TRUE(commit_canvas_state(canvas, stored.as_object(), views, document, txn).has_value());

  const json::Value& state = *canvas.editor_state;
  EXPECT_EQ(at(state, "fragments"), fragments);
  EXPECT_EQ(at(state, "custom"), (json::Value(json::Array{1, "two"})));
  EXPECT_EQ(json::to_json_text(at(state, "links")), R"({"v1":"r1"})");
  EXPECT_EQ(at(state, "link_views"), json::Value(views));
  EXPECT_EQ(at(state, "view_version"), json::Value(2));
  // The canvas was given no objects; the list comes from the card in the drawing, with the moved
  // rectangle 5, 6, 7, 8.
  EXPECT_EQ(canvas.objects, (std::vector<records::CanvasObject>{{"c", "doc", 5, 6, 7, 8}}));
  // The update holds the edit made in the transaction.
  EXPECT_EQ(canvas_objects_from_state(state).value(), canvas.objects);
}

// The card's position is read before anything is stored, so a bad one leaves both the state and
// the object list untouched.
TEST(CanvasCommit, AFailingCardLeavesTheCanvasUnchanged) {
  json::Value stored = DrawingBuilder().card("c", "doc", "[1,2,3,4]").state();
  records::Canvas canvas = canvas_with(stored, {{"c", "doc", 1, 2, 3, 4}});
  const records::Canvas before = canvas;
  CanvasDocument document = opened(stored);
  yjs::Transaction txn(document.doc);
  // Three numbers instead of four cannot be read as a rectangle.
  document.blocks().get("c")->as_map()->set(txn, "prop:xywh", "[1,2,3]");
  auto committed = commit_canvas_state(canvas, stored.as_object(), {}, document, txn);
  ASSERT_FALSE(committed.has_value());
  EXPECT_EQ(committed.error().message, "画布位置格式错误");
  EXPECT_EQ(canvas, before);
}

// Without a stored state the drawing is built from the object list. An empty list still gives a
// page and a surface, which is why the block count is 2 plus the number of cards.
TEST(CanvasSurface, BuiltForACanvasWithoutState) {
  for (std::size_t count : {0u, 2u}) {
    SCOPED_TRACE(count);
    // The ids are deliberately out of alphabetical order, so the child check below can tell list
    // order from sorted order.
    std::vector<records::CanvasObject> objects = {{"z", "d1", 1, 2, 3, 4}, {"a", "d2", 0, 0, 10, 10}};
    objects.resize(count);
    CanvasDocument document;
    yjs::Transaction txn(document.doc);
    auto surface = ensure_canvas_surface(canvas_with(std::nullopt, objects), document.blocks(), txn);
    ASSERT_TRUE(surface.has_value());
    json::Value blocks = json_of(document.blocks());
    ASSERT_EQ(blocks.as_object().size(), 2 + count);
    std::string surface_id = at(json_of(*surface), "sys:id").as_string();
    const json::Value* page = nullptr;
    std::string page_id;
    // The page gets a generated id, so it is found by its flavour. Its key in the block map must
    // equal its own "sys:id".
    for (const auto& [key, block] : blocks.as_object()) {
      if (at(block, "sys:flavour") == json::Value("affine:page")) {
        page = &block;
        page_id = key;
      }
    }
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(at(*page, "sys:id"), json::Value(page_id));
    EXPECT_EQ(page_id.size(), 36u);
    EXPECT_EQ(at(*page, "sys:version"), json::Value(2));
    EXPECT_EQ(at(*page, "prop:title"), json::Value("Board"));
    // The blocks form a tree: the page has the surface as its only child, and the surface lists
    // the cards.
    EXPECT_EQ(at(*page, "sys:children"), json::Value(json::Array{surface_id}));
    const json::Value& built = at(blocks, surface_id);
    EXPECT_EQ(at(built, "sys:flavour"), json::Value("affine:surface"));
    EXPECT_EQ(at(built, "sys:version"), json::Value(5));
    EXPECT_EQ(at(built, "prop:elements"),
              (json::Value(json::Object{{"type", "$blocksuite:internal:native$"}, {"value", json::Object{}}})));
    // Children keep the order of the object list, so z comes before a.
    json::Array children;
    for (const auto& object : objects) children.emplace_back(object.id);
    EXPECT_EQ(at(built, "sys:children"), json::Value(children));
    if (count == 2) {
      EXPECT_EQ(at(blocks, "z"), (json::Value(json::Object{{"sys:id", "z"},
                                                            {"sys:flavour", "affine:embed-synced-doc"},
                                                            {"sys:version", 1},
                                                            {"sys:children", json::Array{}},
                                                            {"prop:pageId", "d1"},
                                                            {"prop:xywh", "[1.0,2.0,3.0,4.0]"},
                                                            {"prop:index", "a0"},
                                                            {"prop:style", "syncedDoc"},
                                                            {"prop:rotate", 0}})));
    }
  }
}

// Building is only for canvases without a state. A stored drawing that lacks its surface, or the
// map for its elements, is refused with 422 and not repaired.
TEST(CanvasSurface, Refusals) {
  struct Case {
    const char* name;
    json::Value state;
    std::string_view message;
  };
  DrawingBuilder no_value;
  {
    yjs::Transaction txn(no_value.doc());
    // Replaces the elements entry with a new map that has a type but no "value", where the
    // elements would be.
    no_value.doc().get_map("blocks").get("surface")->as_map()->set_map(txn, "prop:elements").set(txn, "type", "x");
  }
  yjs::Doc no_surface(7);
  {
    yjs::Transaction txn(no_surface);
    // This drawing has a page block and nothing else, so the search for a surface finds none.
    no_surface.get_map("blocks").set_map(txn, "page").set(txn, "sys:flavour", "affine:page");
  }
  const std::vector<Case> cases = {
      {"no surface block", test::state_of(no_surface), "画布缺少绘制表面"},
      {"elements without value", no_value.state(), "画布操作引用的内容缺失"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto edit = begin_canvas_edit(canvas_with(c.state));
    ASSERT_FALSE(edit.has_value());
    EXPECT_EQ(edit.error().message, c.message);
    EXPECT_EQ(edit.error().status, 422);
  }
}

// A parent whose "sys:children" is not an array is refused; the wrong value is not replaced by a
// new list.
TEST(CanvasChildren, ParentWithoutChildArrayIsRefused) {
  CanvasDocument document;
  yjs::Transaction txn(document.doc);
  yjs::Map parent = document.blocks().set_map(txn, "p");
  parent.set(txn, "sys:children", "not an array");
  auto appended = append_child_block(parent, txn, "child");
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().message, "画布父节点缺少子节点集合");
}

// The presence of the "link_views" key decides the path: if it is there, its content is used as it
// stands, and only without it are views made from the connectors.
TEST(LinkViews, LoadedFromTheStateOrMigratedFromConnectors) {
  DrawingBuilder drawing;
  // The shape is here to show that elements other than connectors get no view, so migration yields
  // two.
  drawing.connector("k1", "a", "b").connector("k2", "c", "d").element("shape", {{"type", "shape"}});
  CanvasDocument document = opened(drawing.state());
  yjs::Map elements = surface_element_map(*document.blocks().get("surface")->as_map()).value();

  // A null value counts as present and means no views, even though the drawing has two connectors.
  json::Object with_null{{"link_views", nullptr}};
  EXPECT_EQ(load_link_views(with_null, elements).value(), json::Object{});
  json::Object views{{"v", json::Object{{"view_id", "v"}}}};
  EXPECT_EQ(load_link_views(json::Object{{"link_views", views}}, elements).value(), views);

  // Migration looks up each connector id in "links". k2 has no entry and gets a null relation,
  // "other" has no connector and gives no view, and links that are not an object are treated as
  // having no entries.
  for (json::Value links : {json::Value(json::Object{{"k1", "rel-1"}, {"other", "rel-x"}}), json::Value("not an object")}) {
    SCOPED_TRACE(json::to_json_text(links));
    auto migrated = load_link_views(json::Object{{"links", links}}, elements);
    ASSERT_TRUE(migrated.has_value());
    ASSERT_EQ(migrated->size(), 2u);
    const json::Value& k1 = migrated->at("k1");
    EXPECT_EQ(at(k1, "view_id"), json::Value("k1"));
    EXPECT_EQ(at(k1, "connector_id"), json::Value("k1"));
    EXPECT_EQ(at(k1, "relation_id"), links.is_object() ? json::Value("rel-1") : json::Value());
    EXPECT_EQ(at(k1, "source_instance"), json::Value("a"));
    EXPECT_EQ(at(k1, "target_instance"), json::Value("b"));
    // The time is generated during migration, so only its length is fixed: 24 characters, as in
    // 2026-01-01T00:00:00.000Z.
    EXPECT_EQ(at(k1, "created_at").as_string().size(), 24u);
    EXPECT_EQ(at(migrated->at("k2"), "relation_id"), json::Value());
  }
}

// An endpoint can be found by a block's page id, by a fragment's document or anchor, by an id from
// the proposal, or by the id of something drawn. Having no place on the canvas is an ordinary
// empty result and not an error.
TEST(EndpointInstance, FindsCardsFragmentsAndSceneObjects) {
  DrawingBuilder drawing;
  drawing.card("card", "doc-card", "[0,0,1,1]")
      .block("note", "affine:note", {{"prop:pageId", "doc-note"}})
      .block("frag-block", "affine:note", {})
      .element("shape", {{"type", "shape"}});
  // "a-missing" comes first but is drawn nowhere, so the search for doc-f must pass over it and
  // take "b-element". The numeric anchor in "c-block" must not match the text "5". "frag-block"
  // has no page id and is found only through its fragment.
  json::Object state{{"fragments", json::Object{
                                       {"a-missing", json::Object{{"document_id", "doc-f"}, {"anchor_id", "anc"}}},
                                       {"b-element", json::Object{{"document_id", "doc-f"}, {"anchor_id", "anc"}}},
                                       {"c-block", json::Object{{"document_id", "doc-f"}, {"anchor_id", 5}}},
                                       {"frag-block", json::Object{{"document_id", "doc-g"}}},
                                   }}};
  // Has to be added before the drawing's state is taken on the next line, or the fragment of this
  // name would have nothing drawn for it.
  drawing.element("b-element", {{"type", "shape"}});
  CanvasDocument document = opened(drawing.state());
  yjs::Map blocks = document.blocks();
  yjs::Map elements = surface_element_map(*blocks.get("surface")->as_map()).value();
  // The created key "new" is looked up as "new:object". The id found is returned even though
  // nothing with that id is drawn here.
  std::map<std::string, std::string> id_map{{"new:object", "obj-new"}};
  struct Case {
    records::Endpoint endpoint;
    std::optional<std::string> want;
  };
  // A document matches any block with its page id, so the note counts as well as the card. A scene
  // id may name a block or a surface element, but one known only as a fragment gives nothing.
  const std::vector<Case> cases = {
      {records::EndpointDocument{"doc-card"}, "card"},
      {records::EndpointDocument{"doc-note"}, "note"},
      {records::EndpointDocument{"doc-f"}, "b-element"},
      {records::EndpointDocument{"doc-g"}, "frag-block"},
      {records::EndpointDocument{"doc-none"}, std::nullopt},
      {records::EndpointAnchor{"anc"}, "b-element"},
      {records::EndpointAnchor{"5"}, std::nullopt},
      {records::EndpointCreated{"new"}, "obj-new"},
      {records::EndpointScene{"shape"}, "shape"},
      {records::EndpointScene{"note"}, "note"},
      {records::EndpointScene{"a-missing"}, std::nullopt},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(json::to_json_text(records::endpoint_to_value(c.endpoint)));
    auto found = endpoint_instance_id(c.endpoint, id_map, blocks, elements, state);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, c.want);
  }
  // A created key without an id is different from something not on the canvas: the proposal's own
  // data is incomplete, so this is a 500 error and not an empty result.
  auto missing = endpoint_instance_id(records::EndpointCreated{"other"}, id_map, blocks, elements, state);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().status, 500);
}

}  // namespace
}  // namespace qw::canvas_state
