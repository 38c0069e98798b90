#include "yjs/types.h"

#include <gtest/gtest.h>

#include "yjs/convert.h"
#include "yjs/doc.h"
#include "yjs/update.h"

namespace qw::yjs {
namespace {

Doc reload(const Doc& doc) {
  Doc copy(123456);
  Transaction txn(copy);
  EXPECT_TRUE(txn.apply_update(doc.encode_state_as_update()).has_value());
  return copy;
}

TEST(Map, EditsAndReads) {
  Doc doc(1);
  Map root = doc.get_map("blocks");
  {
    Transaction txn(doc);
    root.set(txn, "name", "card");
    root.set(txn, "version", 2);
    root.set(txn, "name", "renamed");
    Map block = root.set_map(txn, "block");
    block.set(txn, "sys:id", "block");
    block.set(txn, "source", Any(Any::Object{{"id", Any("x")}}));
    Array children = block.set_array(txn, "sys:children");
    children.push(txn, "c1");
    children.push(txn, "c2");
    Text title = block.set_text(txn, "prop:title", "T\xF0\x9F\x98\x80");
    EXPECT_EQ(title.to_string(), "T\xF0\x9F\x98\x80");
    EXPECT_EQ(title.length(), 3u);
  }
  for (Doc* d : {&doc}) {
    Map r = d->get_map("blocks");
    EXPECT_EQ(r.get("name")->as_plain(), Any("renamed"));
    EXPECT_EQ(r.get("version")->as_plain(), Any(2));
    EXPECT_FALSE(r.get("absent").has_value());
    EXPECT_EQ(r.size(), 3u);
  }
  Doc copy = reload(doc);
  auto json = to_json(copy.get_map("blocks"));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(*json, R"({"name":"renamed","version":2,"block":{"sys:id":"block","source":{"id":"x"},)"
                   R"("sys:children":["c1","c2"],"prop:title":"T😀"}})");
  auto entries = copy.get_map("blocks").entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].first, "block");
  auto block = entries[2].second.as_map();
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->get("sys:children")->as_array()->size(), 2u);
  EXPECT_EQ(to_text(*block->get("prop:title")).value(), "T😀");
  EXPECT_EQ(to_text(*block->get("sys:id")).value(), "block");
  EXPECT_EQ(to_text(*block->get("source")).value(), R"({"id":"x"})");
}

// Keys the program gives are written as they are when valid UTF-8, and with U+FFFD for each bad
// byte when not; the document itself keeps the key it was given.
TEST(Map, KeysOfBadUtf8AreEncodedWithReplacements) {
  struct Case {
    std::string key;
    std::string encoded;
  };
  const Case cases[] = {{"prop:xywh", "prop:xywh"}, {"a\xFF", "a\xEF\xBF\xBD"}, {"\xC3", "\xEF\xBF\xBD"}, {"", ""}};
  Doc doc(1);
  Map root = doc.get_map("blocks");
  {
    Transaction txn(doc);
    for (const Case& c : cases) root.set(txn, c.key, c.key.size());
  }
  Doc copy = reload(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    ASSERT_TRUE(root.get(c.key).has_value());
    auto loaded = copy.get_map("blocks").get(c.encoded);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->as_plain(), Any(c.key.size()));
  }
}

// Integers the program writes are encoded as Yjs integers (tag 125), floats as floats.
TEST(Map, IntegersAreEncodedAsIntegers) {
  Doc doc(1);
  {
    Transaction txn(doc);
    doc.get_map("m").set(txn, "i", 3);
    doc.get_map("m").set(txn, "f", 3.5);
    doc.get_map("m").set(txn, "integral float", -10.0);
  }
  auto update = decode_update(doc.encode_state_as_update());
  ASSERT_TRUE(update.has_value());
  const auto& structs = update->clients.at(0).structs;
  ASSERT_EQ(structs.size(), 3u);
  EXPECT_EQ(std::get<AnyContent>(structs[0].content).values.at(0).kind(), Any::Kind::integer);
  EXPECT_EQ(std::get<AnyContent>(structs[1].content).values.at(0).kind(), Any::Kind::floating);
  // An integral float is written as the reference writes such a number: as an integer.
  EXPECT_EQ(std::get<AnyContent>(structs[2].content).values.at(0), Any(-10));
}

// A replaced entry and a replaced nested type are gone after the commit; their content is
// collected, so the encoding shrinks back and holds no trace of the old text.
TEST(Map, ReplacedEntriesAreCollected) {
  Doc doc(1);
  Map root = doc.get_map("m");
  {
    Transaction txn(doc);
    Map inner = root.set_map(txn, "inner");
    inner.set_text(txn, "t", "secret words");
  }
  {
    Transaction txn(doc);
    root.set(txn, "inner", "plain");
  }
  auto bytes = doc.encode_state_as_update();
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(root.get("inner")->as_plain(), Any("plain"));
  Doc copy = reload(doc);
  EXPECT_EQ(to_json(copy.get_map("m")).value(), R"({"inner":"plain"})");
}

TEST(Map, HandlesOnDeletedTypesStayUsable) {
  Doc doc(1);
  Map root = doc.get_map("m");
  std::optional<Map> inner;
  {
    Transaction txn(doc);
    inner = root.set_map(txn, "inner");
    inner->set(txn, "a", 1);
  }
  {
    Transaction txn(doc);
    root.set(txn, "inner", 0);
  }
  EXPECT_EQ(inner->size(), 0u);
  {
    Transaction txn(doc);
    inner->set(txn, "b", 2);  // lands deleted, as in a deleted Yjs type
  }
  EXPECT_FALSE(inner->get("b").has_value());
  Doc copy = reload(doc);
  EXPECT_EQ(to_json(copy.get_map("m")).value(), R"({"inner":0})");
}

// Appending goes after the list's last item also when that item was split off by a remote insert
// into the middle of a run, or merged away at the end of a transaction.
TEST(Array, PushesLandAtTheEndAfterSplitsAndMerges) {
  Doc first(7);
  {
    Transaction txn(first);
    Array list = first.get_map("blocks").set_array(txn, "list");
    list.push(txn, "a");
    list.push(txn, "b");
    list.push(txn, "c");  // one run of three after the commit
  }
  // A client id below the others: an append placed after the split-off part's left neighbour
  // would then stay there instead of moving past the concurrent insert.
  Doc doc(3);
  {
    Transaction txn(doc);
    ASSERT_TRUE(txn.apply_update(first.encode_state_as_update()).has_value());
  }
  Array list = *doc.get_map("blocks").get("list")->as_array();
  Struct between;
  between.id = {9, 0};
  between.length = 1;
  between.origin = Id{7, 2};
  between.right_origin = Id{7, 3};
  AnyContent x;
  x.values.push_back(Any("x"));
  between.content = x;
  {
    Transaction txn(doc);
    ASSERT_TRUE(txn.apply_update(encode_update(Update{{{9, 0, {between}}}, {}})).has_value());
    list.push(txn, "d");
  }
  {
    Transaction txn(doc);
    list.push(txn, "e");
    list.push(txn, "f");  // merged into "e" by the commit
  }
  {
    Transaction txn(doc);
    list.push(txn, "g");
  }
  const std::string want = R"(["a","b","x","c","d","e","f","g"])";
  EXPECT_EQ(to_json(list).value(), want);
  Doc copy = reload(doc);
  EXPECT_EQ(to_json(*copy.get_map("blocks").get("list")).value(), want);
}

}  // namespace
}  // namespace qw::yjs
