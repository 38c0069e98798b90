/*
 * Checks how an accepted proposal is drawn into a canvas. The function under test reads the stored
 * canvas and writes a new editor state and object list into the changed one, which must already
 * contain the created objects. The proposal links the two through its id map, where created
 * documents and relations find their real ids. Results are read by opening the saved state again,
 * so the tests see what was encoded, and a failure must leave the changed canvas as it was.
 */
#include "canvas_state/apply_canvas_proposal.h"

#include <gtest/gtest.h>

#include "canvas_state/card_rule.h"
#include "json/writer.h"
#include "state_fixture.h"

namespace qw::canvas_state {
namespace {

using test::at;
using test::canvas_with;
using test::relate;
using test::DrawingBuilder;
using test::json_of;
using test::opened;

// Only the key is set, because the drawing step finds the created object through it.
records::CreateDocumentAction create(std::string key) {
  records::CreateDocumentAction action;
  action.key = std::move(key);
  return action;
}

// In `id_map`, the object of a created document is listed under its key plus ":object", while a
// relation is listed under its bare key.
records::CanvasProposal proposal_of(std::vector<records::CanvasAction> actions,
                                    std::map<std::string, std::string> id_map) {
  records::CanvasProposal proposal;
  proposal.actions = std::move(actions);
  proposal.id_map = std::move(id_map);
  return proposal;
}

// Decodes the state anew on each call and goes from the surface block down to the map that holds
// shapes and connectors.
json::Value elements_json(const json::Value& state) {
  CanvasDocument document = opened(state);
  return at(at(at(json_of(document.blocks()), "surface"), "prop:elements"), "value");
}

// A drawing with cards "card-a" (doc-a) and "card-b" (doc-b), a shape and a connector "old" from
// card-a to the shape, without "link_views".
json::Value drawn_state() {
  // The "links" entry gives the old connector a relation, so the tests can check that it is
  // carried over when views are made from connectors.
  return DrawingBuilder()
      .card("card-a", "doc-a", "[0,0,100,100]")
      .card("card-b", "doc-b", "[200,0,100,100]")
      .element("shape", {{"type", "shape"}, {"xywh", "[1,1,1,1]"}, {"id", "shape"}})
      .connector("old", "card-a", "shape")
      .state(json::Object{{"links", json::Object{{"old", "rel-old"}}}, {"fragments", json::Object{}}});
}

// With no state to edit, a drawing is built from the stored objects and the created one is added.
// The object list is then read back from the drawing and comes out ordered by id: n1, s1, s2,
// although s2 was stored first.
TEST(ApplyCanvasProposal, OnACanvasWithoutState) {
  records::Canvas stored = canvas_with(std::nullopt, {{"s2", "doc-2", 0, 0, 10, 10}, {"s1", "doc-1", 5, 5, 1, 1}});
  records::Canvas changed = stored;
  // The caller adds the created object before the call. Its id must be the one in id_map, and its
  // rectangle becomes that of the new card.
  changed.objects.push_back({"n1", "doc-new", 50, 60, 70, 80});
  auto proposal = proposal_of({create("k1")}, {{"k1:object", "n1"}});
  ASSERT_TRUE(apply_canvas_proposal_to_state(stored, changed, proposal).has_value());
  ASSERT_TRUE(changed.editor_state.has_value());
  EXPECT_EQ(at(*changed.editor_state, "format"), json::Value("blocksuite-yjs-v1"));
  EXPECT_EQ(at(*changed.editor_state, "view_version"), json::Value(2));
  EXPECT_EQ(at(*changed.editor_state, "link_views"), json::Value(json::Object{}));
  EXPECT_EQ(at(*changed.editor_state, "links"), json::Value(json::Object{}));
  std::vector<records::CanvasObject> want = {
      {"n1", "doc-new", 50, 60, 70, 80}, {"s1", "doc-1", 5, 5, 1, 1}, {"s2", "doc-2", 0, 0, 10, 10}};
  EXPECT_EQ(changed.objects, want);
  // The state and the object list are two copies of the same cards and must agree after the call.
  EXPECT_EQ(canvas_objects_from_state(*changed.editor_state).value(), want);
}

// Mixes moves, a creation and relations in one proposal. "r-both" names the created document
// before the action that creates it, yet its connector ends at n1, so the order of actions does
// not matter here.
TEST(ApplyCanvasProposal, MovesRelationsAndMigratedViews) {
  // The stored list leaves out card-b although it is drawn. It still appears in the result,
  // because the list is rebuilt from the drawing.
  records::Canvas stored = canvas_with(drawn_state(), {{"card-a", "doc-a", 0, 0, 100, 100}});
  records::Canvas changed = stored;
  changed.objects.push_back({"n1", "doc-new", 1, 2, 3, 4});
  // The same move action serves a card, whose rectangle is in "prop:xywh", and a shape, which uses
  // "xywh". "r-again" repeats the ends of "r-both" and must get a connector of its own.
  auto proposal = proposal_of(
      {
          relate("r-both", records::EndpointDocument{"doc-a"}, records::EndpointCreated{"k1"}),
          records::MoveObjectAction{"card-b", {7, 8, 9, 10}},
          records::MoveObjectAction{"shape", {0.5, 1, 2, 3}},
          create("k1"),
          relate("r-again", records::EndpointDocument{"doc-a"}, records::EndpointCreated{"k1"}),
          relate("r-off", records::EndpointCreated{"k1"}, records::EndpointDocument{"doc-elsewhere"}),
      },
      {{"k1:object", "n1"}, {"r-both", "rel-1"}, {"r-again", "rel-2"}, {"r-off", "rel-3"}});
  ASSERT_TRUE(apply_canvas_proposal_to_state(stored, changed, proposal).has_value());
  const json::Value& state = *changed.editor_state;

  std::vector<records::CanvasObject> want = {{"card-a", "doc-a", 0, 0, 100, 100},
                                             {"card-b", "doc-b", 7, 8, 9, 10},
                                             {"n1", "doc-new", 1, 2, 3, 4}};
  EXPECT_EQ(changed.objects, want);
  json::Value blocks = json_of(opened(state).blocks());
  // Whole numbers are written with a decimal point, so 7 becomes 7.0 in the stored text.
  EXPECT_EQ(at(at(blocks, "card-b"), "prop:xywh"), json::Value("[7.0,8.0,9.0,10.0]"));
  EXPECT_EQ(at(at(blocks, "card-b"), "prop:pageId"), json::Value("doc-b"));
  EXPECT_EQ(at(at(blocks, "card-b"), "sys:version"), json::Value());  // nothing else written
  json::Value elements = elements_json(state);
  EXPECT_EQ(at(at(elements, "shape"), "xywh"), json::Value("[0.5,1.0,2.0,3.0]"));
  // "doc-elsewhere" is not on this canvas, so the relation has no second end to draw to. It gets
  // no connector and no link, and the proposal still succeeds.
  EXPECT_EQ(at(elements, "rel-3:view"), json::Value());
  for (const char* relation : {"rel-1", "rel-2"}) {
    std::string id = std::string(relation) + ":view";
    EXPECT_EQ(at(elements, id), (json::Value(json::Object{{"id", id},
                                                          {"type", "connector"},
                                                          {"index", "a0"},
                                                          {"mode", 2},
                                                          {"stroke", "#d97757"},
                                                          {"strokeStyle", "dash"},
                                                          {"strokeWidth", 3},
                                                          {"source", json::Object{{"id", "card-a"}}},
                                                          {"target", json::Object{{"id", "n1"}}}})));
    // Each connector has a matching view under the same id, which records the relation and the
    // cards at both ends.
    const json::Value& view = at(at(state, "link_views"), id);
    EXPECT_EQ(at(view, "relation_id"), json::Value(relation));
    EXPECT_EQ(at(view, "source_instance"), json::Value("card-a"));
    EXPECT_EQ(at(view, "target_instance"), json::Value("n1"));
  }
  // The links hold one entry per view that has a relation: the one carried over from the old
  // connector and the two new ones.
  EXPECT_EQ(json::to_json_text(at(state, "links")), R"({"old":"rel-old","rel-1:view":"rel-1","rel-2:view":"rel-2"})");
  EXPECT_EQ(at(at(at(state, "link_views"), "old"), "target_instance"), json::Value("shape"));
  EXPECT_EQ(at(state, "fragments"), json::Value(json::Object{}));
}

// Separates two kinds of failure. A move of something that is not on the canvas answers 422, while
// a created thing without its id or object is an inconsistency inside the service and answers 500
// with the general message.
TEST(ApplyCanvasProposal, FailuresLeaveTheNewCanvasUnchanged) {
  struct Case {
    const char* name;
    records::CanvasProposal proposal;
    std::uint16_t status;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"a move of nothing", proposal_of({records::MoveObjectAction{"nowhere", {}}}, {}), 422,
       "画布操作引用的内容缺失"},
      {"a move of a plain element", proposal_of({records::MoveObjectAction{"plain", {}}}, {}), 422,
       "画布操作引用的内容缺失"},
      {"no id_map entry for a created document", proposal_of({create("k")}, {}), 500, error::kInternalMessage},
      {"no created object", proposal_of({create("k")}, {{"k:object", "absent"}}), 500, error::kInternalMessage},
      {"no id_map entry for a relation",
       proposal_of({relate("r", records::EndpointScene{"card-a"}, records::EndpointScene{"card-b"})}, {}), 500,
       error::kInternalMessage},
  };
  DrawingBuilder drawing;
  drawing.card("card-a", "doc-a", "[0,0,1,1]").card("card-b", "doc-b", "[0,0,1,1]");
  {
    // Stores a string where an element should be a map, so moving "plain" counts as moving
    // something missing. The inner scope ends the transaction before the state is taken below.
    yjs::Transaction txn(drawing.doc());
    drawing.doc().get_map("blocks").get("surface")->as_map()->get("prop:elements")->as_map()->get("value")->as_map()->set(
        txn, "plain", "not a map");
  }
  records::Canvas stored = canvas_with(drawing.state());
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::Canvas changed = stored;
    // This object is not in the drawing, so rebuilding the list before the failure would be
    // noticed. It also leaves the id "absent" without an object.
    changed.objects = {{"n", "doc-n", 0, 0, 1, 1}};
    const records::Canvas before = changed;
    auto applied = apply_canvas_proposal_to_state(stored, changed, c.proposal);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().status, c.status);
    EXPECT_EQ(applied.error().message, c.message);
    EXPECT_EQ(changed, before);
  }
}

}  // namespace
}  // namespace qw::canvas_state
