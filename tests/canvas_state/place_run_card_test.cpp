/*
 * Runs place_run_card_in_state on a canvas with a drawing, on one without any state and on one
 * whose state cannot be opened. Results are checked in each place the call writes: the Yjs
 * document inside editor_state, the "link_views" and "links" members beside it, and the canvas's
 * own object list. The document is mostly read back as JSON, but the integer test goes to the
 * decoded structs, because JSON text does not show how a number was stored.
 */
#include "canvas_state/place_run_card.h"

#include <gtest/gtest.h>

#include "canvas_state/card_rule.h"
#include "json/writer.h"
#include "state_fixture.h"

namespace qw::canvas_state {
namespace {

using test::at;
using test::canvas_with;
using test::DrawingBuilder;
using test::json_of;
using test::opened;

// Its id is the prefix of the connector ids, as in "run-card:source:shape".
const records::CanvasObject kCard{"run-card", "discussion", 10, 20, 300, 200};

TEST(PlaceRunCard, ConnectsEverySourceStillOnTheCanvas) {
  // The canvas starts with an empty object list, so card-a can only get into the result from this
  // drawing. The view "kept" is there to show that existing views survive.
  json::Value stored = DrawingBuilder()
                           .card("card-a", "doc-a", "[0,0,1,1]")
                           .element("shape", {{"type", "shape"}})
                           .state(json::Object{{"link_views", json::Object{{"kept", json::Object{}}}}});
  records::Canvas canvas = canvas_with(stored);
  ASSERT_TRUE(place_run_card_in_state(canvas, kCard, {"shape", "gone", "card-a"}).has_value());
  const json::Value& state = *canvas.editor_state;
  EXPECT_EQ(canvas.objects, (std::vector<records::CanvasObject>{{"card-a", "doc-a", 0, 0, 1, 1}, kCard}));

  json::Value blocks = json_of(opened(state).blocks());
  EXPECT_EQ(at(at(blocks, "run-card"), "prop:xywh"), json::Value("[10.0,20.0,300.0,200.0]"));
  EXPECT_EQ(at(at(blocks, "surface"), "sys:children"), json::Value(json::Array{"card-a", "run-card"}));
  json::Value elements = at(at(at(blocks, "surface"), "prop:elements"), "value");
  // The shape and two connectors; "gone" is passed over without an error.
  ASSERT_EQ(elements.as_object().size(), 3u);
  EXPECT_EQ(at(elements, "run-card:source:shape"),
            (json::Value(json::Object{{"id", "run-card:source:shape"},
                                      {"type", "connector"},
                                      {"index", "a0"},
                                      {"mode", 2},
                                      {"stroke", "#8e6cdf"},
                                      {"strokeStyle", "solid"},
                                      {"strokeWidth", 2},
                                      {"source", json::Object{{"id", "shape"}}},
                                      {"target", json::Object{{"id", "run-card"}}}})));
  EXPECT_EQ(at(at(elements, "run-card:source:card-a"), "source"), json::Value(json::Object{{"id", "card-a"}}));
  const json::Value& views = at(state, "link_views");
  EXPECT_EQ(views.as_object().size(), 3u);
  const json::Value& view = at(views, "run-card:source:card-a");
  EXPECT_EQ(at(view, "view_id"), json::Value("run-card:source:card-a"));
  EXPECT_EQ(at(view, "connector_id"), json::Value("run-card:source:card-a"));
  // at() gives null for an absent member as well, so this shows that the key is really present
  // with a null value.
  ASSERT_NE(view.find("relation_id"), nullptr);
  EXPECT_EQ(at(view, "relation_id"), json::Value());
  EXPECT_EQ(at(view, "source_instance"), json::Value("card-a"));
  EXPECT_EQ(at(view, "target_instance"), json::Value("run-card"));
  // "links" takes only views with a string relation id, and none of the three has one.
  EXPECT_EQ(at(state, "links"), json::Value(json::Object{}));
}

TEST(PlaceRunCard, OnACanvasWithoutStateAndNoSources) {
  // With no state to open, the document is made from the object list, so "old" must get a block
  // beside the new card.
  records::Canvas canvas = canvas_with(std::nullopt, {{"old", "doc-old", 1, 1, 1, 1}});
  ASSERT_TRUE(place_run_card_in_state(canvas, kCard, {}).has_value());
  const json::Value& state = *canvas.editor_state;
  EXPECT_EQ(at(state, "format"), json::Value("blocksuite-yjs-v1"));
  EXPECT_EQ(canvas.objects, (std::vector<records::CanvasObject>{{"old", "doc-old", 1, 1, 1, 1}, kCard}));
  json::Value blocks = json_of(opened(state).blocks());
  EXPECT_EQ(blocks.as_object().size(), 4u);  // page, surface, two cards
  EXPECT_EQ(at(state, "link_views"), json::Value(json::Object{}));
}

// The integers the back-end writes are Yjs integers in the update, not floats.
TEST(PlaceRunCard, WritesIntegersAsYjsIntegers) {
  records::Canvas canvas = canvas_with(std::nullopt, {{"old", "doc-old", 1, 1, 1, 1}});
  ASSERT_TRUE(place_run_card_in_state(canvas, kCard, {"old"}).has_value());
  struct Want {
    std::string_view key;
    std::vector<std::int64_t> values;
  };
  // One "sys:version" for each of the four blocks (page, surface, two cards), one rotation for
  // each card, and one mode and stroke width for the single connector from "old".
  const std::vector<Want> wants = {{"sys:version", {2, 5, 1, 1}}, {"prop:rotate", {0, 0}}, {"mode", {2}},
                                   {"strokeWidth", {2}}};
  for (const Want& want : wants) {
    SCOPED_TRACE(want.key);
    auto values = test::stored_values_under(*canvas.editor_state, want.key);
    std::vector<std::int64_t> integers;
    for (const yjs::Any& value : values) {
      // Must stop here on another kind, since as_integer below is only meant for integers.
      ASSERT_EQ(value.kind(), yjs::Any::Kind::integer);
      integers.push_back(value.as_integer());
    }
    // Both sides are sorted because the order of structs in the update is not under test.
    // Duplicates stay, so {2, 5, 1, 1} is compared as {1, 1, 2, 5} and a missing card version
    // would show.
    std::sort(integers.begin(), integers.end());
    std::vector<std::int64_t> sorted = want.values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(integers, sorted);
  }
}

TEST(PlaceRunCard, AFailureLeavesTheCanvasUnchanged) {
  records::Canvas canvas = canvas_with(json::Object{{"update", "AAA"}}, {{"old", "doc-old", 1, 1, 1, 1}});
  // A full copy, so the last check covers the object list, the state and the other fields of the
  // canvas together.
  const records::Canvas before = canvas;
  auto placed = place_run_card_in_state(canvas, kCard, {});
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error().message, "画布 update 需要 Base64 编码");
  EXPECT_EQ(canvas, before);
}

}  // namespace
}  // namespace qw::canvas_state
