/*
 * Replays updates recorded from a peer into a document and compares the JSON, the pending flags
 * and, where nothing is pending, the encoded bytes with what the peer recorded. The fixtures run
 * update by update, in one transaction, and twice over, and must reach the same recorded end each
 * way. The remaining tests cover client ids: replacing one that an incoming update already uses,
 * and the range of random ones. Transactions sit in inner blocks so that they have ended before
 * the document is read or encoded.
 */
#include "yjs/doc.h"

#include <gtest/gtest.h>

#include "yjs/test_support.h"
#include "yjs/types.h"

namespace qw::yjs {
namespace {

using testing::from_base64;
using testing::load_peer_cases;
using testing::roots_json;
using testing::plain;
using testing::to_base64;

// Every peer-made fixture, applied update by update: after each, the same JSON and pending state as
// the peer, and (with nothing pending) byte for byte the peer's own encoding of the document.
TEST(DocPeerFixtures, ApplyLikeThePeer) {
  for (const auto& c : load_peer_cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto roots = c["roots"].get<std::vector<std::string>>();
    Doc doc(999999);
    for (std::size_t step_idx = 0; step_idx < c["updates"].size(); ++step_idx) {
      SCOPED_TRACE("step " + std::to_string(step_idx));
      const auto& step = c["steps"][step_idx];
      {
        Transaction txn(doc);
        auto applied = txn.apply_update(from_base64(c["updates"][step_idx]));
        // An ASSERT leaves the whole test, so a refused update also stops the fixtures after it.
        ASSERT_TRUE(applied.has_value()) << applied.error().message;
      }
      // Both sides are compared as parsed JSON, so spacing and the order of object keys do not
      // matter here; the byte comparison below is the strict one.
      EXPECT_EQ(roots_json(doc, roots), nlohmann::json::parse(step["json"].get<std::string>()));
      EXPECT_EQ(doc.has_pending_structs(), step["pending_structs"].get<bool>());
      EXPECT_EQ(doc.has_pending_delete_set(), step["pending_ds"].get<bool>());
      std::vector<std::uint8_t> ours = plain(doc.encode_state_as_update());
      if (!doc.has_pending_structs() && !doc.has_pending_delete_set()) {
        EXPECT_EQ(to_base64(ours), step["state"].get<std::string>());
      }
      // Our encoding, pending parts included, reloads to the same document.
      Doc reloaded(5);
      {
        Transaction txn(reloaded);
        ASSERT_TRUE(txn.apply_update(ours).has_value());
      }
      EXPECT_EQ(roots_json(reloaded, roots), roots_json(doc, roots));
      EXPECT_EQ(reloaded.has_pending_structs(), doc.has_pending_structs());
      EXPECT_EQ(reloaded.has_pending_delete_set(), doc.has_pending_delete_set());
    }
  }
}

// All updates of a case in one transaction reach the same end as one transaction per update.
TEST(DocPeerFixtures, OneTransactionForAllUpdates) {
  for (const auto& c : load_peer_cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto roots = c["roots"].get<std::vector<std::string>>();
    Doc doc(999999);
    {
      Transaction txn(doc);
      // Later updates are applied while the transaction is still open, so what one update leaves
      // pending must be resolved by a later one without a commit between them.
      for (const auto& u : c["updates"]) ASSERT_TRUE(txn.apply_update(from_base64(u)).has_value());
    }
    const auto& last = c["steps"].back();
    EXPECT_EQ(roots_json(doc, roots), nlohmann::json::parse(last["json"].get<std::string>()));
    EXPECT_EQ(doc.has_pending_structs(), last["pending_structs"].get<bool>());
    EXPECT_EQ(doc.has_pending_delete_set(), last["pending_ds"].get<bool>());
  }
}

// Updates that the document already holds, in full or in part, change nothing.
TEST(DocPeerFixtures, ReapplyingChangesNothing) {
  for (const auto& c : load_peer_cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto roots = c["roots"].get<std::vector<std::string>>();
    Doc doc(999999);
    // The second pass starts from the finished document, so each update in it meets content that
    // is already there or still pending.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& u : c["updates"]) {
        Transaction txn(doc);
        ASSERT_TRUE(txn.apply_update(from_base64(u)).has_value());
      }
    }
    const auto& last = c["steps"].back();
    EXPECT_EQ(roots_json(doc, roots), nlohmann::json::parse(last["json"].get<std::string>()));
    EXPECT_EQ(doc.has_pending_structs(), last["pending_structs"].get<bool>());
    if (!doc.has_pending_structs() && !doc.has_pending_delete_set()) {
      EXPECT_EQ(to_base64(doc.encode_state_as_update()), last["state"].get<std::string>());
    }
  }
}

// Two documents writing under one client id would give different structs the same id and clock, so
// the reader must move to another id before it writes.
TEST(Doc, TakesAFreshClientIdWhenAnUpdateUsesOurs) {
  Doc writer(4242);
  {
    Transaction txn(writer);
    writer.get_map("root").set(txn, "k", "v");
  }
  Doc reader(4242);
  {
    Transaction txn(reader);
    ASSERT_TRUE(txn.apply_update(writer.encode_state_as_update()).has_value());
    // The id has already changed inside the open transaction, which lets the set on the next line
    // use the new one.
    EXPECT_NE(reader.client_id(), 4242u);
    reader.get_map("root").set(txn, "k", "ours");
  }
  EXPECT_EQ(reader.get_map("root").get("k")->as_plain(), Any("ours"));
  // A third document that starts empty shows that the reader's encoding carries both clients'
  // writes and that "ours" still wins over "v" after a reload.
  Doc third(7);
  {
    Transaction txn(third);
    ASSERT_TRUE(txn.apply_update(reader.encode_state_as_update()).has_value());
  }
  EXPECT_EQ(third.get_map("root").get("k")->as_plain(), Any("ours"));
}

TEST(Doc, RandomClientIdsAreThirtyTwoBit) {
  Doc a;
  Doc b;
  EXPECT_LE(a.client_id(), 0xFFFFFFFFu);
  EXPECT_NE(a.client_id(), b.client_id());
}

}  // namespace
}  // namespace qw::yjs
