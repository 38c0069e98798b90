// The states the canvas state code writes, loaded by the reference Yjs peer in node; skipped where
// node or its modules are not installed.
#include <gtest/gtest.h>

#include <set>

#include "canvas_state/apply_canvas_proposal.h"
#include "canvas_state/place_run_card.h"
#include "json/writer.h"
#include "state_fixture.h"
#include "util/base64.h"
#include "yjs/test_support.h"
#include "yjs/update.h"

namespace qw::canvas_state {
namespace {

using test::canvas_with;
using test::relate;
using yjs::testing::peer_dir;
using yjs::testing::roots_json;
using yjs::testing::run_peer;

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body
// itself. It has to come before the first run_peer call, since peer_state already needs the peer.
#define REQUIRE_PEER() \
  if (!peer_dir()) GTEST_SKIP() << "node or tests/peers/yjs/node_modules missing"

// Given to the peer as its client id, so that its structs can be told apart later from those the
// canvas code adds.
constexpr std::uint64_t kPeerClient = 777;

// The peer's small drawing: cards card-a (doc-a) and card-b (doc-b), a note showing doc-a, a shape,
// a connector "old-connector" from card-a to card-b, and a deleted element "gone" and card
// "card-gone". The state has no "link_views".
json::Value peer_state() {
  nlohmann::json made = run_peer("canvas_fixture.mjs", {{"client", kPeerClient}});
  // The fragment ties the deleted element "gone" to doc-far, which lets the proposal test name a
  // document known only through something no longer drawn. "browser_key" is a member that the
  // canvas code must carry through unchanged.
  return json::Object{{"update", made.value("update", "")},
                      {"fragments", json::Object{{"gone", json::Object{{"document_id", "doc-far"}}}}},
                      {"browser_key", json::Array{1, 2}}};
}

// What the peer sees of a state: its "blocks" as ordered JSON (keys in the peer's own order).
struct PeerView {
  nlohmann::ordered_json blocks;
  // Starts as true so that a view counts as incomplete until the peer has said otherwise.
  bool pending = true;
};

PeerView peer_view(const json::Value& state) {
  nlohmann::json input;
  input["roots"] = {"blocks"};
  input["updates"] = {test::at(state, "update").as_string()};
  nlohmann::json seen = run_peer("check.mjs", input);
  PeerView view;
  // The peer sends its document as JSON text inside the reply. That keeps the key order, which
  // plain nlohmann::json would lose by sorting keys; the inner text is therefore parsed by itself
  // into the ordered type.
  view.blocks = nlohmann::ordered_json::parse(seen.value("json", "{}")).value("blocks", nlohmann::ordered_json::object());
  // Missing structs and missing deletions both count as pending. A reply without these flags is
  // taken as pending too, so it fails the test instead of passing unnoticed.
  view.pending = seen.value("pending_structs", true) || seen.value("pending_ds", true);
  return view;
}

// The peer reads every entry of our document as we do.
void expect_peer_reads_it_as_we_do(const json::Value& state, const PeerView& view) {
  CanvasDocument ours = test::opened(state);
  EXPECT_FALSE(view.pending);
  // Parsing the dump again into plain json drops the peer's key order, so only the content is
  // compared here; expect_connector is where order counts.
  EXPECT_EQ(nlohmann::json::parse(view.blocks.dump()), roots_json(ours.doc, {"blocks"})["blocks"]);
}

// The connector as the peer holds it, entry by entry in insertion order.
void expect_connector(const nlohmann::ordered_json& elements, const std::string& id, const std::string& source,
                      const std::string& target, const std::string& stroke, const std::string& style, int width) {
  SCOPED_TRACE(id);
  // Ends only this helper, not the calling test, and keeps at(id) below from throwing on a missing
  // connector.
  ASSERT_TRUE(elements.contains(id));
  // Both sides are arrays of [key, value] pairs, so a difference in entry order fails as well. The
  // outer array() is needed because nlohmann would otherwise read a list of such pairs as an
  // object.
  nlohmann::ordered_json want = nlohmann::ordered_json::array(
      {nlohmann::ordered_json::array({"id", id}), nlohmann::ordered_json::array({"type", "connector"}),
       nlohmann::ordered_json::array({"index", "a0"}), nlohmann::ordered_json::array({"mode", 2}),
       nlohmann::ordered_json::array({"stroke", stroke}), nlohmann::ordered_json::array({"strokeStyle", style}),
       nlohmann::ordered_json::array({"strokeWidth", width}),
       nlohmann::ordered_json::array({"source", nlohmann::ordered_json{{"id", source}}}),
       nlohmann::ordered_json::array({"target", nlohmann::ordered_json{{"id", target}}})});
  nlohmann::ordered_json got = nlohmann::ordered_json::array();
  for (const auto& [key, value] : elements.at(id).items()) got.push_back(nlohmann::ordered_json::array({key, value}));
  EXPECT_EQ(got, want);
}

// The clients whose structs the state's update holds.
std::set<std::uint64_t> clients_of(const json::Value& state) {
  std::set<std::uint64_t> out;
  auto bytes = util::decode_base64(test::at(state, "update").as_string());
  auto update = yjs::decode_update(bytes.value_or(std::vector<std::uint8_t>{}));
  // An undecodable update gives an empty set, which the caller's check for exactly two clients
  // turns into a failure.
  if (!update) return out;
  for (const auto& client : update->clients) out.insert(client.client);
  return out;
}

TEST(CanvasPeer, LoadsAnAppliedProposal) {
  REQUIRE_PEER();
  records::Canvas stored = canvas_with(peer_state());
  records::CreateDocumentAction create;
  create.key = "k1";
  records::CanvasProposal proposal;
  // Only r1 can be drawn: doc-a is on card-a, and k1 becomes the new card n1. Each of the other
  // three has a source that is not on the canvas, so the proposal must still succeed but leave
  // them without a connector.
  proposal.actions = {
      create,
      records::MoveObjectAction{"card-b", {7, 8, 9, 10}},
      records::MoveObjectAction{"shape", {1.5, 2, 3, 4}},
      relate("r1", records::EndpointDocument{"doc-a"}, records::EndpointCreated{"k1"}),
      relate("r2", records::EndpointScene{"gone"}, records::EndpointDocument{"doc-b"}),
      relate("r3", records::EndpointDocument{"doc-gone"}, records::EndpointDocument{"doc-b"}),
      relate("r4", records::EndpointDocument{"doc-far"}, records::EndpointDocument{"doc-b"}),
  };
  // Links the proposal's keys to final ids: "k1:object" names the card made for k1, and r1 becomes
  // rel-1, whose connector is then stored as "rel-1:view".
  proposal.id_map = {{"k1:object", "n1"}, {"r1", "rel-1"}, {"r2", "rel-2"}, {"r3", "rel-3"}, {"r4", "rel-4"}};
  records::Canvas changed = stored;
  // The list passed in holds just the new card, which supplies its position. Afterwards it must
  // hold all cards of the drawing, as checked below.
  changed.objects = {{"n1", "doc-new", 40, 50, 60, 70}};
  ASSERT_TRUE(apply_canvas_proposal_to_state(stored, changed, proposal).has_value());
  const json::Value& state = *changed.editor_state;

  PeerView view = peer_view(state);
  expect_peer_reads_it_as_we_do(state, view);
  const nlohmann::ordered_json& elements = view.blocks["surface"]["prop:elements"]["value"];
  expect_connector(elements, "rel-1:view", "card-a", "n1", "#d97757", "dash", 3);
  for (const char* absent : {"rel-2:view", "rel-3:view", "rel-4:view", "gone"}) EXPECT_FALSE(elements.contains(absent)) << absent;
  // Elements keep their position under "xywh" and blocks under "prop:xywh"; a move has to find the
  // right one for either kind.
  EXPECT_EQ(elements["shape"]["xywh"], "[1.5,2.0,3.0,4.0]");
  EXPECT_EQ(view.blocks["card-b"]["prop:xywh"], "[7.0,8.0,9.0,10.0]");
  EXPECT_EQ(view.blocks["card-b"]["prop:pageId"], "doc-b");
  EXPECT_EQ(view.blocks["n1"]["prop:xywh"], "[40.0,50.0,60.0,70.0]");
  // The id of the deleted card stays in the child list, though its block is gone. The new card is
  // appended without reordering or tidying the earlier ids.
  EXPECT_EQ(view.blocks["surface"]["sys:children"], (nlohmann::ordered_json{"card-b", "card-a", "card-gone", "n1"}));
  EXPECT_FALSE(view.blocks.contains("card-gone"));

  std::vector<records::CanvasObject> want = {{"card-a", "doc-a", 0, 0, 200.5, 100},
                                             {"card-b", "doc-b", 7, 8, 9, 10},
                                             {"n1", "doc-new", 40, 50, 60, 70}};
  EXPECT_EQ(changed.objects, want);
  EXPECT_EQ(test::at(state, "browser_key"), json::Value(json::Array{1, 2}));
  // The migrated old connector has no relation, so it gets a view but no entry in "links".
  EXPECT_EQ(json::to_json_text(test::at(state, "links")), R"({"rel-1:view":"rel-1"})");
  // The state arrived without "link_views", so this view has to be derived from the ends of the
  // connector already in the drawing.
  const json::Value& migrated = test::at(test::at(state, "link_views"), "old-connector");
  EXPECT_EQ(test::at(migrated, "relation_id"), json::Value());
  EXPECT_EQ(test::at(migrated, "source_instance"), json::Value("card-a"));
  EXPECT_EQ(test::at(migrated, "target_instance"), json::Value("card-b"));
}

TEST(CanvasPeer, LoadsAPlacedRunCardMadeUnderAFreshClient) {
  REQUIRE_PEER();
  json::Value state = peer_state();
  std::set<std::uint64_t> editors;
  // Both rounds start from the same peer state. Yjs identifies a struct by client and clock, so
  // two edits of one base under the same client id would give different content the same identity
  // and could not be merged.
  for (int round = 0; round < 2; ++round) {
    records::Canvas canvas = canvas_with(state);
    records::CanvasObject card{"run", "discussion", 5, 6, 7, 8};
    // Two sources are live, two are deleted and one never existed; only the live ones, an element
    // and a card, may get a connector.
    ASSERT_TRUE(place_run_card_in_state(canvas, card, {"shape", "gone", "card-gone", "card-a", "missing"}).has_value());
    const json::Value& placed = *canvas.editor_state;
    PeerView view = peer_view(placed);
    expect_peer_reads_it_as_we_do(placed, view);
    const nlohmann::ordered_json& elements = view.blocks["surface"]["prop:elements"]["value"];
    expect_connector(elements, "run:source:shape", "shape", "run", "#8e6cdf", "solid", 2);
    expect_connector(elements, "run:source:card-a", "card-a", "run", "#8e6cdf", "solid", 2);
    EXPECT_FALSE(elements.contains("run:source:gone"));
    EXPECT_FALSE(elements.contains("run:source:card-gone"));
    std::set<std::uint64_t> clients = clients_of(placed);
    // Exactly the peer and one editor; once the peer is erased, the first entry left is the
    // editor's id.
    ASSERT_EQ(clients.size(), 2u);
    ASSERT_TRUE(clients.contains(kPeerClient));
    clients.erase(kPeerClient);
    editors.insert(*clients.begin());
  }
  // Each operation edits under a client id of its own.
  EXPECT_EQ(editors.size(), 2u);
}

}  // namespace
}  // namespace qw::canvas_state
