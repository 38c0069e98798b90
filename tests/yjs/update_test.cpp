#include "yjs/update.h"

#include <gtest/gtest.h>

#include "yjs/byte_codec.h"
#include "yjs/doc.h"
#include "yjs/test_support.h"
#include "yjs/types.h"

namespace qw::yjs {
namespace {

using testing::from_base64;
using testing::load_peer_cases;

std::vector<std::vector<std::uint8_t>> fixture_updates() {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& c : load_peer_cases()) {
    for (const auto& u : c["updates"]) out.push_back(from_base64(u));
  }
  return out;
}

// Decodes, applies to a fresh document and encodes; whatever the bytes, this must end normally.
void exercise(const std::vector<std::uint8_t>& bytes) {
  Doc doc(77);
  {
    Transaction txn(doc);
    (void)txn.apply_update(bytes);
    doc.get_map("root").set(txn, "after", 1);
  }
  Doc copy(78);
  Transaction txn(copy);
  (void)txn.apply_update(doc.encode_state_as_update());
}

TEST(UpdateCodec, ReencodesPeerUpdatesByteForByte) {
  for (const auto& bytes : fixture_updates()) {
    auto update = decode_update(bytes);
    ASSERT_TRUE(update.has_value()) << update.error().message;
    EXPECT_EQ(encode_update(*update), bytes);
  }
}

TEST(UpdateCodec, EveryTruncationIsRefusedOrHarmless) {
  for (const auto& bytes : fixture_updates()) {
    for (std::size_t len = 0; len < bytes.size(); ++len) {
      std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
      auto update = decode_update(prefix);
      // The delete set is the last thing in an update, so a prefix never decodes.
      EXPECT_FALSE(update.has_value()) << "prefix of " << len << " bytes decoded";
      exercise(prefix);
    }
  }
}

TEST(UpdateCodec, ByteFlipsNeverCrash) {
  for (const auto& bytes : fixture_updates()) {
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
      for (std::uint8_t mask : {0x01, 0x40, 0x80, 0xFF}) {
        std::vector<std::uint8_t> flipped = bytes;
        flipped[pos] ^= mask;
        exercise(flipped);
      }
    }
  }
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// An update with one client whose structs are given, and an empty delete set.
std::vector<std::uint8_t> one_client(std::uint64_t struct_count, std::uint64_t client, const std::vector<std::uint8_t>& structs) {
  detail::ByteWriter w;
  w.write_var_uint(1);
  w.write_var_uint(struct_count);
  w.write_var_uint(client);
  w.write_var_uint(0);
  auto out = w.take();
  out.insert(out.end(), structs.begin(), structs.end());
  out.push_back(0);
  return out;
}

// An item at the root map "root" under key `key` holding the content bytes.
std::vector<std::uint8_t> root_item(int content_ref, const std::string& key, const std::vector<std::uint8_t>& content) {
  detail::ByteWriter w;
  w.write_u8(static_cast<std::uint8_t>(content_ref | 0x20));
  w.write_var_uint(1);
  w.write_string("root");
  w.write_string(key);
  auto out = w.take();
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<std::uint8_t> nested_any_arrays(int depth) {
  std::vector<std::uint8_t> out = {1};  // one value
  for (int i = 0; i < depth; ++i) {
    out.push_back(117);
    out.push_back(1);
  }
  out.push_back(126);
  return out;
}

struct MalformedCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

TEST(UpdateCodec, RefusesMalformedUpdates) {
  const MalformedCase cases[] = {
      {"empty", {}},
      {"a client count far beyond the input", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0})},
      {"a struct count far beyond the input", one_client(1ull << 40, 1, {})},
      {"a string length far beyond the input", one_client(1, 1, bytes_of({0x28, 1, 0xFF, 0xFF, 0xFF, 0x7F}))},
      {"a var uint past 2^53", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0})},
      {"an unknown content kind", one_client(1, 1, root_item(11, "k", {}))},
      {"an unknown value tag", one_client(1, 1, root_item(8, "k", bytes_of({1, 100})))},
      {"an unknown type kind", one_client(1, 1, root_item(7, "k", bytes_of({9})))},
      {"invalid UTF-8 in a key", one_client(1, 1, bytes_of({0x28, 1, 4, 'r', 'o', 'o', 't', 1, 0xC3, 8, 1, 126}))},
      {"an overlong UTF-8 encoding", one_client(1, 1, root_item(4, "k", bytes_of({2, 0xC0, 0x80})))},
      {"invalid JSON in a JSON content", one_client(1, 1, root_item(2, "k", bytes_of({1, 2, '{', '}' + 1})))},
      {"a zero-length string", one_client(1, 1, root_item(4, "k", bytes_of({0})))},
      {"a zero-length GC", one_client(1, 1, bytes_of({0, 0}))},
      {"values nested too deep", one_client(1, 1, root_item(8, "k", nested_any_arrays(kMaxNesting + 5)))},
      {"a delete range past 2^53", bytes_of({0, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = decode_update(c.bytes);
    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(update.error().kind, ErrorKind::malformed_update);
    Doc doc(3);
    Transaction txn(doc);
    EXPECT_FALSE(txn.apply_update(c.bytes).has_value());
  }
}

TEST(UpdateCodec, AcceptsValuesNestedToTheLimit) {
  auto update = decode_update(one_client(1, 1, root_item(8, "k", nested_any_arrays(kMaxNesting))));
  EXPECT_TRUE(update.has_value());
}

// Shared types nested past the limit decode but are refused when applied.
TEST(UpdateCodec, RefusesTypesNestedTooDeep) {
  auto bytes = testing::nested_maps_update(kMaxNesting + 10, "root");
  ASSERT_TRUE(decode_update(bytes).has_value());
  Doc doc(3);
  Transaction txn(doc);
  auto applied = txn.apply_update(bytes);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind, ErrorKind::unapplicable_update);
}

// An origin in the client's own future cannot be found: refused, as the peer throws.
TEST(UpdateCodec, RefusesAnOriginInTheClientsFuture) {
  detail::ByteWriter w;
  w.write_u8(8 | 0x80);
  w.write_var_uint(1);
  w.write_var_uint(5);
  w.write_var_uint(1);
  w.write_u8(126);
  auto bytes = one_client(1, 1, w.take());
  Doc doc(3);
  Transaction txn(doc);
  auto applied = txn.apply_update(bytes);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind, ErrorKind::unapplicable_update);
}

// Bytes after the delete set are ignored, as by the peer.
TEST(UpdateCodec, IgnoresTrailingBytes) {
  auto bytes = fixture_updates().front();
  bytes.push_back(0x42);
  EXPECT_TRUE(decode_update(bytes).has_value());
}

}  // namespace
}  // namespace qw::yjs
