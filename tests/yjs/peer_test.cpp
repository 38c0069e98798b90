// Tests against the reference peer in node; skipped where node or its modules are not installed.
#include <random>

#include <gtest/gtest.h>

#include "yjs/convert.h"
#include "yjs/doc.h"
#include "yjs/test_support.h"
#include "yjs/types.h"

namespace qw::yjs {
namespace {

using testing::from_base64;
using testing::peer_dir;
using testing::roots_json;
using testing::run_peer;
using testing::plain;
using testing::to_base64;

#define REQUIRE_PEER()                                              \
  if (!peer_dir()) GTEST_SKIP() << "node or tests/peers/yjs/node_modules missing"

nlohmann::json peer_view(const std::vector<std::vector<std::uint8_t>>& updates, const std::vector<std::string>& roots) {
  nlohmann::json input;
  input["roots"] = roots;
  input["updates"] = nlohmann::json::array();
  for (const auto& u : updates) input["updates"].push_back(to_base64(u));
  return run_peer("check.mjs", input);
}

TEST(Peer, LoadsOurUpdatesIdentically) {
  REQUIRE_PEER();
  Doc doc(31);
  Map root = doc.get_map("blocks");
  {
    Transaction txn(doc);
    root.set(txn, "int", 7);
    root.set(txn, "float", 0.1);
    root.set(txn, "text", "a\"b\\c\n😀");
    root.set(txn, "null", Any::null());
    root.set(txn, "bool", false);
    root.set(txn, "object", Any(Any::Object{{"x", Any(1)}, {"y", Any(Any::Array{Any("a"), Any(2.5)})}}));
    root.set(txn, "bytes", Any(Any::Bytes{1, 2, 3}));
    Map block = root.set_map(txn, "block");
    block.set(txn, "sys:version", 1);
    Array children = block.set_array(txn, "sys:children");
    children.push(txn, "one");
    children.push(txn, "two");
    block.set_text(txn, "prop:title", "Tïtle 😀");
    block.set(txn, "sys:version", 2);
  }
  {
    Transaction txn(doc);
    root.get("block")->as_map()->get("sys:children")->as_array()->push(txn, "three");
    root.set(txn, "int", 8);
  }
  auto view = peer_view({plain(doc.encode_state_as_update())}, {"blocks"});
  EXPECT_EQ(nlohmann::json::parse(view["json"].get<std::string>()), roots_json(doc, {"blocks"}));
  EXPECT_FALSE(view["pending_structs"].get<bool>());
  EXPECT_FALSE(view["pending_ds"].get<bool>());
  // The peer's own encoding of what it loaded is byte for byte ours.
  EXPECT_EQ(view["state"].get<std::string>(), to_base64(doc.encode_state_as_update()));
}

// Integers past what the peer writes as integers still load as the same numbers.
TEST(Peer, LoadsLargeIntegers) {
  REQUIRE_PEER();
  Doc doc(32);
  {
    Transaction txn(doc);
    doc.get_map("m").set(txn, "big", std::int64_t{1} << 40);
    doc.get_map("m").set(txn, "negative", -(std::int64_t{1} << 50));
  }
  auto view = peer_view({plain(doc.encode_state_as_update())}, {"m"});
  EXPECT_EQ(nlohmann::json::parse(view["json"].get<std::string>()), roots_json(doc, {"m"}));
}

// Our encodings of the peer-made fixtures load in the peer as the originals do.
TEST(Peer, LoadsOurReencodingsOfPeerUpdates) {
  REQUIRE_PEER();
  for (const auto& c : testing::load_peer_cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto roots = c["roots"].get<std::vector<std::string>>();
    Doc doc(999999);
    for (const auto& u : c["updates"]) {
      Transaction txn(doc);
      ASSERT_TRUE(txn.apply_update(from_base64(u)).has_value());
    }
    auto view = peer_view({plain(doc.encode_state_as_update())}, roots);
    const auto& last = c["steps"].back();
    EXPECT_EQ(nlohmann::json::parse(view["json"].get<std::string>()), nlohmann::json::parse(last["json"].get<std::string>()));
    EXPECT_EQ(view["pending_structs"].get<bool>(), last["pending_structs"].get<bool>());
    EXPECT_EQ(view["pending_ds"].get<bool>(), last["pending_ds"].get<bool>());
  }
}

// Random edits of our own, chosen from the operations the library offers.
void random_local_edits(Doc& doc, std::mt19937& rng, int count) {
  static const char* kKeys[] = {"a", "b", "c", "d", "e", "sys:id", "prop:xywh", "1", "20"};
  static const char* kTexts[] = {"x", "hello", "😀", "a😀b", "中文"};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Transaction txn(doc);
  for (int op = 0; op < count; ++op) {
    // Walk down from the root through a few nested maps or arrays.
    Value at = doc.get_map("root");
    for (int depth = pick(4); depth > 0; --depth) {
      std::vector<Value> next;
      if (auto m = at.as_map()) {
        for (auto& [key, v] : m->entries()) {
          if (v.as_map() || v.as_array()) next.push_back(v);
        }
      } else if (auto a = at.as_array()) {
        for (auto& v : a->values()) {
          if (v.as_map() || v.as_array()) next.push_back(v);
        }
      }
      if (next.empty()) break;
      at = next[static_cast<std::size_t>(pick(static_cast<int>(next.size())))];
    }
    const char* key = kKeys[pick(9)];
    Any plain = pick(3) == 0 ? Any(pick(1000) - 500)
                : pick(2) == 0 ? Any(kTexts[pick(5)])
                               : Any(Any::Object{{"id", Any(kTexts[pick(5)])}, {"n", Any(pick(10))}});
    if (auto m = at.as_map()) {
      switch (pick(5)) {
        case 0: m->set_map(txn, key); break;
        case 1: m->set_array(txn, key); break;
        case 2: m->set_text(txn, key, kTexts[pick(5)]); break;
        default: m->set(txn, key, plain);
      }
    } else if (auto a = at.as_array()) {
      a->push(txn, plain);
    }
  }
}

// Rounds of concurrent edits: ours here, three peers' there, each round from the same state; after
// the merge every side holds the JSON the peers reach, whichever order they merge in.
TEST(Peer, SeededRandomConcurrentEdits) {
  REQUIRE_PEER();
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Doc doc(500 + seed);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      auto state = doc.encode_state_as_update();
      random_local_edits(doc, rng, 1 + static_cast<int>(rng() % 8));
      nlohmann::json input;
      input["seed"] = seed * 1000 + static_cast<std::uint32_t>(round);
      input["state"] = to_base64(state);
      input["local"] = to_base64(doc.encode_state_as_update());
      input["roots"] = {"root"};
      auto peer = run_peer("random_peer.mjs", input);
      ASSERT_TRUE(peer.is_object());
      EXPECT_TRUE(peer["orders_agree"].get<bool>()) << input.dump();
      {
        Transaction txn(doc);
        ASSERT_TRUE(txn.apply_update(from_base64(peer["update"].get<std::string>())).has_value());
      }
      ASSERT_EQ(roots_json(doc, {"root"}), nlohmann::json::parse(peer["json"].get<std::string>()));
      EXPECT_FALSE(doc.has_pending_structs());
    }
    auto view = peer_view({plain(doc.encode_state_as_update())}, {"root"});
    EXPECT_EQ(nlohmann::json::parse(view["json"].get<std::string>()), roots_json(doc, {"root"}));
  }
}

}  // namespace
}  // namespace qw::yjs

namespace qw::yjs {
namespace {

// Cut-down forms of one of our updates: without a client's first structs, and with the delete set
// alone. Pending structs and deletions come out as the peer reports them.
TEST(Peer, PendingStateAgreesOnPartialUpdates) {
  REQUIRE_PEER();
  Doc doc(61);
  Map root = doc.get_map("root");
  {
    Transaction txn(doc);
    root.set(txn, "a", 1);
    Array list = root.set_array(txn, "list");
    list.push(txn, "x");
    list.push(txn, "y");
  }
  {
    Transaction txn(doc);
    root.set(txn, "a", 2);  // deletes the first "a"
    root.set(txn, "b", "later");
  }
  auto full = decode_update(doc.encode_state_as_update());
  ASSERT_TRUE(full.has_value());
  ASSERT_FALSE(full->deletes.empty());

  Update missing_start = *full;
  auto& run = missing_start.clients.at(0);
  run.clock = run.structs.front().length;
  run.structs.erase(run.structs.begin());
  Update deletes_only;
  deletes_only.deletes = full->deletes;
  Update structs_only = *full;
  structs_only.deletes.clear();

  const std::pair<const char*, std::vector<Update>> cases[] = {
      {"missing first struct", {missing_start}},
      {"deletions of unknown structs", {deletes_only}},
      {"deletions first, then the structs", {deletes_only, structs_only}},
      {"later structs first, then all", {missing_start, *full}},
  };
  for (const auto& [name, updates] : cases) {
    SCOPED_TRACE(name);
    Doc ours(62);
    std::vector<std::vector<std::uint8_t>> encoded;
    for (const Update& u : updates) {
      encoded.push_back(encode_update(u));
      Transaction txn(ours);
      ASSERT_TRUE(txn.apply_update(u).has_value());
    }
    auto view = peer_view(encoded, {"root"});
    EXPECT_EQ(ours.has_pending_structs(), view["pending_structs"].get<bool>());
    EXPECT_EQ(ours.has_pending_delete_set(), view["pending_ds"].get<bool>());
    EXPECT_EQ(roots_json(ours, {"root"}), nlohmann::json::parse(view["json"].get<std::string>()));
  }
}

}  // namespace
}  // namespace qw::yjs

namespace qw::yjs {
namespace {

struct FlipOutcome {
  bool refused = false;
  std::string error;
  nlohmann::json json;  // after the apply, and after a fresh load of the encoding
  nlohmann::json reloaded;
};

FlipOutcome load_and_reload(const testing::ByteFlip& flip) {
  FlipOutcome out;
  Doc doc(77);
  {
    Transaction txn(doc);
    auto applied = txn.apply_update(flip.bytes);
    if (!applied) {
      out.refused = true;
      out.error = applied.error().message;
      return out;
    }
  }
  out.json = roots_json(doc, flip.roots);
  Doc reloaded(78);
  {
    Transaction txn(reloaded);
    if (!txn.apply_update(doc.encode_state_as_update())) return out;
  }
  out.reloaded = roots_json(reloaded, flip.roots);
  return out;
}

// Corrupted updates must not load into a document that its own encoding does not give back: a
// canvas opened, edited and committed would silently change. Where the peer refuses an update ours
// refuses it; where the peer's document survives its encoding ours does too; where the peer's does
// not, ours refuses the update or loads and drifts exactly as the peer's does.
TEST(Peer, ByteFlippedUpdatesAreRefusedOrSurviveTheirEncoding) {
  REQUIRE_PEER();
  auto flips = testing::peer_update_byte_flips();
  nlohmann::json input;
  input["cases"] = nlohmann::json::array();
  for (const auto& flip : flips) input["cases"].push_back({{"update", to_base64(flip.bytes)}, {"roots", flip.roots}});
  auto peer = run_peer("byte_flips.mjs", input);
  ASSERT_TRUE(peer.is_object());
  const auto& results = peer["results"];
  ASSERT_EQ(results.size(), flips.size());
  for (std::size_t i = 0; i < flips.size(); ++i) {
    SCOPED_TRACE(flips[i].name);
    FlipOutcome ours = load_and_reload(flips[i]);
    const auto& theirs = results[i];
    if (theirs["refused"].get<bool>()) {
      EXPECT_TRUE(ours.refused);
    } else if (theirs["round_trips"].get<bool>()) {
      // A struct of no clocks (no peer writes one) is refused; the peer's handling of one varies.
      if (ours.refused) {
        EXPECT_EQ(ours.error, "struct of length zero");
      } else {
        EXPECT_EQ(ours.reloaded, ours.json);
      }
    } else if (!ours.refused) {
      EXPECT_EQ(ours.json, nlohmann::json::parse(theirs["json"].get<std::string>()));
      EXPECT_EQ(ours.reloaded, theirs["reloaded_json"].is_null()
                                   ? nlohmann::json()
                                   : nlohmann::json::parse(theirs["reloaded_json"].get<std::string>()));
    }
  }
}

}  // namespace
}  // namespace qw::yjs
