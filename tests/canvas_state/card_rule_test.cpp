/*
 * Runs canvas_objects_from_state on states built in memory and checks either the exact error or
 * the exact list of objects. The failing states break at different layers, from the surrounding
 * JSON through Base64, Yjs decoding and loading down to the properties of a single card.
 * DrawingBuilder supplies well-formed drawings, while update_state and bytes_state put chosen text
 * or bytes in place of its update. position_text, the writing side of the same position format, is
 * checked by itself. Tests share no document, so their order does not matter.
 */
#include "canvas_state/card_rule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

#include "canvas_state/canvas_document.h"
#include "json/convert.h"
#include "json/writer.h"
#include "state_fixture.h"
#include "util/base64.h"
#include "yjs/test_support.h"
#include "yjs/update.h"

namespace qw::canvas_state {
namespace {

using test::DrawingBuilder;
using test::state_of;

// Takes the text as it stands, so malformed Base64 reaches the code under test; bytes_state
// encodes properly, so there only the bytes themselves can be at fault.
json::Value update_state(std::string update) { return json::Object{{"update", std::move(update)}}; }
json::Value bytes_state(const std::vector<std::uint8_t>& bytes) { return update_state(util::encode_base64(bytes)); }

// The update of a document whose first struct is missing: its later structs wait for it.
json::Value state_missing_first_struct() {
  yjs::Doc doc(55);
  {
    yjs::Transaction txn(doc);
    doc.get_map("blocks").set(txn, "first", 1);
  }
  {
    yjs::Transaction txn(doc);
    doc.get_map("blocks").set(txn, "second", 2);
  }
  auto update = yjs::decode_update(doc.encode_state_as_update());
  EXPECT_TRUE(update.has_value());
  yjs::ClientStructs& client = update->clients.at(0);
  EXPECT_EQ(client.structs.size(), 2u);
  // A client's structs are numbered onward from its clock, so the clock must move past the removed
  // struct: with a first struct of length 1 it goes from 0 to 1. Without this, "second" would take
  // the place of "first" and nothing would be missing. The length has to be read before the erase.
  client.clock += client.structs.front().length;
  client.structs.erase(client.structs.begin());
  return bytes_state(yjs::encode_update(*update));
}

struct Case {
  const char* name;
  json::Value state;
  std::string_view message;
};

TEST(CanvasState, OpeningAndCardMessages) {
  // The rows also fix the order of the checks: a card lacking both position and document reports
  // the position, and so does one with a malformed position and no document. In "AAB=" the last
  // letter stands for the bits 000001, of which the final two belong to no byte and are not zero.
  // Nesting is given relative to kMaxNesting, so that row stays over the limit if the limit
  // changes.
  const std::vector<Case> cases = {
      {"a state that is a string", "update", "画布状态缺少 Yjs update"},
      {"no update", json::Object{{"format", "blocksuite-yjs-v1"}}, "画布状态缺少 Yjs update"},
      {"a number as update", json::Object{{"update", 5}}, "画布状态缺少 Yjs update"},
      {"Base64 without padding", update_state("AAA"), "画布 update 需要 Base64 编码"},
      {"Base64 with leftover bits", update_state("AAB="), "画布 update 需要 Base64 编码"},
      {"URL-safe Base64", update_state("-_-_"), "画布 update 需要 Base64 编码"},
      {"a truncated update", bytes_state({0xFF}), "画布 Yjs 数据格式错误"},
      {"an origin in the client's future", bytes_state({1, 1, 1, 0, 0x88, 1, 5, 1, 126, 0}), "画布 Yjs 数据加载失败"},
      {"types nested too deep", bytes_state(yjs::testing::nested_maps_update(yjs::kMaxNesting + 5, "blocks")), "画布 Yjs 数据加载失败"},
      {"later structs only", state_missing_first_struct(), "请提交完整画布状态"},
      {"a card without position", DrawingBuilder().block("c", kCardFlavour, {{"prop:pageId", "d"}}).state(),
       "画布内容缺少 prop:xywh"},
      {"a card without position or document",
       DrawingBuilder().block("c", kCardFlavour, {}).state(), "画布内容缺少 prop:xywh"},
      {"three numbers", DrawingBuilder().card("c", "d", "[1,2,3]").state(), "画布位置格式错误"},
      {"a bad position and no document",
       DrawingBuilder().block("c", kCardFlavour, {{"prop:xywh", "[1,2,3,\"4\"]"}}).state(), "画布位置格式错误"},
      {"not JSON", DrawingBuilder().card("c", "d", "[1,2,3,4").state(), "画布位置格式错误"},
      {"a card without document", DrawingBuilder().block("c", kCardFlavour, {{"prop:xywh", "[1,2,3,4]"}}).state(),
       "画布内容缺少 prop:pageId"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = canvas_objects_from_state(c.state);
    // error() may only be read when there is no value, so this check is fatal and ends the whole
    // table, not just the current case.
    ASSERT_FALSE(objects.has_value());
    EXPECT_EQ(objects.error().status, 422);
    EXPECT_EQ(objects.error().code, "invalid_input");
    EXPECT_EQ(objects.error().message, c.message);
  }
}

TEST(CanvasState, CardsBecomeObjectsSortedById) {
  // The cards go in as b, a, B and come out as B, a, b, because ids sort by byte value and
  // capitals come first. The note has a two-number position that would be refused on a card, so
  // blocks of other flavours must be skipped before their position is read. The unfamiliar
  // "format" must not matter either.
  json::Value state = DrawingBuilder()
                          .card("b", "doc-b", " [ 1 , 2.5 ,\n300, 200 ] ")
                          .block("other", "affine:note", {{"prop:pageId", "doc-x"}, {"prop:xywh", "[1,2]"}})
                          .card("a", "doc-a", "[-1e2,0,0.5,4]")
                          .card("B", "doc-B", "[0,0,0,0]")
                          .state(json::Object{{"format", "something else"}});
  auto objects = canvas_objects_from_state(state);
  ASSERT_TRUE(objects.has_value()) << objects.error().message;
  std::vector<records::CanvasObject> want = {
      {"B", "doc-B", 0, 0, 0, 0}, {"a", "doc-a", -100, 0, 0.5, 4}, {"b", "doc-b", 1, 2.5, 300, 200}};
  EXPECT_EQ(*objects, want);
}

// A Y.Text flavour or page id is read as its content; a surface alone gives no objects.
TEST(CanvasState, TextValuesAreReadAsTheirContent) {
  DrawingBuilder drawing;
  EXPECT_EQ(canvas_objects_from_state(drawing.state()).value(), std::vector<records::CanvasObject>{});
  {
    yjs::Transaction txn(drawing.doc());
    // This block has no "sys:id" and is not listed in the surface's children, so the object id can
    // only come from its key in "blocks", and cards must be found through that map.
    yjs::Map card = drawing.doc().get_map("blocks").set_map(txn, "t");
    card.set_text(txn, "sys:flavour", kCardFlavour);
    card.set_text(txn, "prop:pageId", "doc-t");
    card.set_text(txn, "prop:xywh", "[1,2,3,4]");
  }
  auto objects = canvas_objects_from_state(drawing.state());
  ASSERT_TRUE(objects.has_value()) << objects.error().message;
  EXPECT_EQ(*objects, (std::vector<records::CanvasObject>{{"t", "doc-t", 1, 2, 3, 4}}));
}

// Positions are JSON numbers whatever their form: an integer as that integer, "-0" and fractions
// as the nearest double, and text that is no array of four numbers refused.
TEST(CanvasState, PositionsReadAsJsonNumbers) {
  struct Position {
    const char* text;
    // Empty means that the text must be refused.
    std::optional<std::array<double, 4>> want;
  };
  // Some integers here lie outside the signed 64-bit range or beyond 2^53, where doubles no longer
  // hold each integer, so they must arrive as the nearest double. 1e999 is valid JSON grammar but
  // too large for a double, and is refused rather than read as infinity.
  const Position kPositions[] = {
      {"[10.0,20.0,300.0,200.0]", {{10, 20, 300, 200}}},
      {"[1.5,-0,400,-7]", {{1.5, -0.0, 400, -7}}},
      {"[0.1,-0.0,123456789012345678,-999999999999999999]", {{0.1, -0.0, 123456789012345678.0, -999999999999999999.0}}},
      {"[-12345678901234567890,18446744073709551615,1e2,2E-1]",
       {{-12345678901234567890.0, 18446744073709551615.0, 100, 0.2}}},
      {"[ 1,2,3,4]", {{1, 2, 3, 4}}},
      {"[1,2,3,4] ", {{1, 2, 3, 4}}},
      {"[01,2,3,4]", std::nullopt},
      {"[1.,2,3,4]", std::nullopt},
      {"[+1,2,3,4]", std::nullopt},
      {"[1,2,3,4,]", std::nullopt},
      {"[1,2,3,4]]", std::nullopt},
      {"[1,2,3,4,5]", std::nullopt},
      {"[1,2,3,-]", std::nullopt},
      {"[1e999,0,0,0]", std::nullopt},
  };
  for (const Position& p : kPositions) {
    SCOPED_TRACE(p.text);
    auto objects = canvas_objects_from_state(DrawingBuilder().card("c", "d", p.text).state());
    ASSERT_EQ(objects.has_value(), p.want.has_value());
    if (!objects) {
      EXPECT_EQ(objects.error().message, "画布位置格式错误");
      continue;
    }
    const records::CanvasObject& o = objects->at(0);
    const std::array<double, 4> got = {o.x, o.y, o.width, o.height};
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], (*p.want)[i]) << i;
      // -0.0 == 0.0 holds, so the comparison above would not notice a lost minus sign.
      EXPECT_EQ(std::signbit(got[i]), std::signbit((*p.want)[i])) << i;
    }
  }
}

TEST(CanvasState, PositionTextIsTheWritersForm) {
  // Whole numbers keep a ".0", so 10 is written as 10.0; infinity has no JSON form and becomes
  // null.
  EXPECT_EQ(position_text(10, 20, 300, 200), "[10.0,20.0,300.0,200.0]");
  EXPECT_EQ(position_text(0.1, -2.5, 1e16, std::numeric_limits<double>::infinity()), "[0.1,-2.5,1e16,null]");
}

// A state with an empty "blocks" map, or none at all, opens and holds no cards.
TEST(CanvasState, EmptyDocumentsOpen) {
  // No edit is made, so the update carries no structs; unlike an update with a gap, this is a
  // complete state.
  yjs::Doc empty(3);
  auto objects = canvas_objects_from_state(state_of(empty));
  ASSERT_TRUE(objects.has_value()) << objects.error().message;
  EXPECT_TRUE(objects->empty());
}

}  // namespace
}  // namespace qw::canvas_state
