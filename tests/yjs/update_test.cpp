#include "yjs/update.h"

#include <gtest/gtest.h>

#include "yjs/byte_codec.h"
#include "yjs/convert.h"
#include "yjs/doc.h"
#include "yjs/test_support.h"
#include "yjs/types.h"

namespace qw::yjs {
namespace {

using testing::from_base64;
using testing::plain;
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
  for (const auto& flip : testing::peer_update_byte_flips()) exercise(flip.bytes);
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
  auto out = plain(w.take());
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
  auto out = plain(w.take());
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

// One client's GC struct of `length` clocks from `clock`, and an empty delete set.
std::vector<std::uint8_t> gc_from(std::uint64_t clock, std::uint64_t length) {
  detail::ByteWriter w;
  w.write_var_uint(1);  // clients
  w.write_var_uint(1);  // structs
  w.write_var_uint(1);  // client
  w.write_var_uint(clock);
  w.write_u8(0);  // GC
  w.write_var_uint(length);
  w.write_var_uint(0);  // delete set
  return plain(w.take());
}

// Clocks are safe integers: a struct may end at 2^53 - 1, the clock after it, but not past it.
TEST(UpdateCodec, StructsEndAtTheLastSafeClock) {
  constexpr std::uint64_t kLast = (std::uint64_t{1} << 53) - 1;
  struct Case {
    std::uint64_t clock, length;
    bool accepted;
  };
  const Case cases[] = {
      {0, kLast, true},
      {kLast - 1, 1, true},
      {1, kLast, false},
      {kLast, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clock << " + " << c.length);
    auto bytes = gc_from(c.clock, c.length);
    auto update = decode_update(bytes);
    EXPECT_EQ(update.has_value(), c.accepted);
    if (update) {
      ASSERT_EQ(update->clients.size(), 1u);
      ASSERT_EQ(update->clients[0].structs.size(), 1u);
      EXPECT_EQ(update->clients[0].structs[0].length, c.length);
    } else {
      EXPECT_EQ(update.error().kind, ErrorKind::malformed_update);
      EXPECT_EQ(update.error().message, "clock out of range");
    }
    Doc doc(3);
    Transaction txn(doc);
    EXPECT_EQ(txn.apply_update(bytes).has_value(), c.accepted);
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
  auto bytes = one_client(1, 1, plain(w.take()));
  Doc doc(3);
  Transaction txn(doc);
  auto applied = txn.apply_update(bytes);
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().kind, ErrorKind::unapplicable_update);
}

// One client's structs at clock 0 and a delete set of one client.
std::vector<std::uint8_t> update_of(std::uint64_t client, std::uint64_t struct_count, const std::vector<std::uint8_t>& structs,
                                    std::vector<DeleteRange> deletes = {}) {
  detail::ByteWriter w;
  w.write_var_uint(struct_count == 0 ? 0 : 1);
  if (struct_count > 0) {
    w.write_var_uint(struct_count);
    w.write_var_uint(client);
    w.write_var_uint(0);
  }
  auto out = plain(w.take());
  out.insert(out.end(), structs.begin(), structs.end());
  detail::ByteWriter ds;
  ds.write_var_uint(deletes.empty() ? 0 : 1);
  if (!deletes.empty()) {
    ds.write_var_uint(client);
    ds.write_var_uint(deletes.size());
    for (const DeleteRange& range : deletes) {
      ds.write_var_uint(range.clock);
      ds.write_var_uint(range.length);
    }
  }
  auto tail = ds.take();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Client 1's root map "root" with "list" = an array holding one null.
std::vector<std::uint8_t> list_of_one() {
  auto entry = root_item(7, "list", {0});  // an array type
  detail::ByteWriter w;
  w.write_u8(8);  // a value without origins, parent named by id
  w.write_var_uint(0);
  w.write_var_uint(1);
  w.write_var_uint(0);
  w.write_var_uint(1);
  w.write_u8(126);
  auto value = w.take();
  entry.insert(entry.end(), value.begin(), value.end());
  return update_of(1, 2, entry);
}

// A value of client 2 between the given origins.
std::vector<std::uint8_t> value_between(Id origin, Id right_origin) {
  detail::ByteWriter w;
  w.write_u8(8 | 0x80 | 0x40);
  w.write_var_uint(origin.client);
  w.write_var_uint(origin.clock);
  w.write_var_uint(right_origin.client);
  w.write_var_uint(right_origin.clock);
  w.write_var_uint(1);
  w.write_u8(120);  // true
  return update_of(2, 1, plain(w.take()));
}

struct ApplyCase {
  const char* name;
  std::vector<std::vector<std::uint8_t>> updates;  // the last one is refused, or all apply
  bool refused;
  const char* json;  // the root map "root" after them, when nothing is refused
};

// Inputs no peer writes, each either refused whole or loaded so that its encoding loads the same.
TEST(UpdateApply, InconsistentStructsAreRefusedOrLoadAsTheirEncodingDoes) {
  const ApplyCase cases[] = {
      {"a gap over no clocks is dropped", {update_of(1, 2, [] {
         auto out = bytes_of({10, 0});
         auto entry = root_item(8, "k", bytes_of({1, 125, 1}));
         out.insert(out.end(), entry.begin(), entry.end());
         return out;
       }())},
       false, R"({"k":1})"},
      {"an empty deletion over held structs deletes nothing", {list_of_one(), update_of(1, 0, {}, {{1, 0}})}, false,
       R"({"list":[null]})"},
      {"an empty deletion of structs not held", {update_of(1, 0, {}, {{5, 0}})}, true, nullptr},
      {"an empty deletion past a client's structs", {list_of_one(), update_of(1, 0, {}, {{2, 0}})}, true, nullptr},
      // It would take the key "list" and so delete the array holding its own right neighbour.
      {"a right origin inside the entry the origin names", {list_of_one(), value_between({1, 0}, {1, 1})}, true, nullptr},
      {"a right origin in another type than the origin", {list_of_one(), value_between({1, 1}, {1, 0})}, false,
       R"({"list":[null,true]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(9);
    std::size_t applied = 0;
    {
      Transaction txn(doc);
      for (const auto& bytes : c.updates) {
        if (!txn.apply_update(bytes)) break;
        ++applied;
      }
    }
    if (c.refused) {
      EXPECT_EQ(applied, c.updates.size() - 1);
      continue;
    }
    ASSERT_EQ(applied, c.updates.size());
    auto json = to_json(doc.get_map("root"));
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(*json, c.json);
    Doc reloaded(10);
    {
      Transaction txn(reloaded);
      ASSERT_TRUE(txn.apply_update(doc.encode_state_as_update()).has_value());
    }
    EXPECT_EQ(to_json(reloaded.get_map("root")).value_or(""), *json);
  }
}

// Bytes after the delete set are ignored, as by the peer.
TEST(UpdateCodec, IgnoresTrailingBytes) {
  auto bytes = fixture_updates().front();
  bytes.push_back(0x42);
  EXPECT_TRUE(decode_update(bytes).has_value());
}

}  // namespace
}  // namespace qw::yjs
