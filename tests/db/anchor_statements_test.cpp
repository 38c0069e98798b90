/*
 * Writes anchors through the statement functions and reads them back singly and as a workspace's
 * list, with raw SQL to see what the table really holds. The fixture first stores the document
 * version that the sample anchors point to. The failure tests then either offer an anchor that
 * cannot be stored or damage a stored row with SQL and expect the read to fail.
 */
#include "db/anchor_statements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace qw::db {
namespace {

using records::Anchor;
using testing::expect_internal;
using testing::expect_not_found;

class AnchorStatements : public testing::StoreTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, since the inserts below need its open store.
    StoreTest::SetUp();
    sql("INSERT INTO documents VALUES ('d','w','t','note',1,'{}','t','t');"
        "INSERT INTO document_versions VALUES ('d',1,'t','{}','t','create')");
  }

  // The anchor points to version 1 of document d, the row added in SetUp, and has no page. The
  // caller gives the time because the list order depends on it.
  static Anchor anchor(std::string id, std::string created_at) {
    return Anchor{std::move(id), "w", "d", 1, "b1", "quote", 5, "pre", "suf", std::nullopt, std::move(created_at)};
  }

  std::expected<void, StorageError> insert(const Anchor& a) {
    return run([&a](Connection& c) { return insert_anchor(c, a); });
  }
};

TEST_F(AnchorStatements, RoundTripAndListOrder) {
  Anchor with_page = anchor("b", "2025-01-01T00:00:00.000Z");
  // Page 0 is a value of its own and must not turn into "no page": it is stored as 0, a missing
  // page as NULL.
  with_page.page = 0;
  Anchor top = anchor("c", "2025-01-02T00:00:00.000Z");
  top.page = std::numeric_limits<std::uint32_t>::max();
  top.start_utf16 = std::numeric_limits<std::int64_t>::max();
  // Inserted as c, b, a but listed as a, b, c: a and b share a time and are ordered by id, and c
  // is a day later.
  for (const Anchor& a : {top, with_page, anchor("a", "2025-01-01T00:00:00.000Z")}) ASSERT_TRUE(insert(a));
  EXPECT_EQ(rows("SELECT id,quote(page) FROM anchors ORDER BY id"),
            (std::vector<std::string>{"a|NULL", "b|0", "c|4294967295"}));
  auto read_back = run([](Connection& c) { return get_anchor(c, "b"); });
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, with_page);
  auto listed = run([](Connection& c) { return list_anchors(c, "w"); });
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0], anchor("a", "2025-01-01T00:00:00.000Z"));
  EXPECT_EQ((*listed)[1].id, "b");
  EXPECT_EQ((*listed)[2], top);
  auto empty = run([](Connection& c) { return list_anchors(c, "other"); });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto missing = run([](Connection& c) { return get_anchor(c, "nothing"); });
  ASSERT_FALSE(missing);
  expect_not_found(missing.error());
}

TEST_F(AnchorStatements, WritesThatCannotBeStoredFailWithoutWriting) {
  Anchor too_far = anchor("a", "t");
  // This is 2^63, one past the largest integer an SQLite column holds. The sum is done unsigned
  // because it would overflow as a signed one.
  too_far.start_utf16 = std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1;
  Anchor no_version = anchor("b", "t");
  // SetUp stored version 1 alone, so this anchor refers to a document version that does not exist.
  no_version.version = 2;
  for (const Anchor& a : {too_far, no_version}) {
    SCOPED_TRACE(a.id);
    auto inserted = insert(a);
    ASSERT_FALSE(inserted);
    expect_internal(inserted.error());
  }
  EXPECT_TRUE(rows("SELECT id FROM anchors").empty());
}

TEST_F(AnchorStatements, UnreadableColumnsAreInternalFailures) {
  const char* kCorruptions[] = {"start_utf16=-1", "page=-1", "page=4294967296", "page='one'", "version=1.5",
                                "quote=x'71'", "block_id=x'00'"};
  for (const char* corruption : kCorruptions) {
    SCOPED_TRACE(corruption);
    // Foreign keys are off so that a version such as 1.5, which matches no document version, can
    // be written at all. The row is made anew in every round, so one column is bad at a time. Page
    // 4294967296 is one more than 32 bits hold, and x'71' is a blob where text is expected.
    sql("PRAGMA foreign_keys=OFF; DELETE FROM anchors;"
        "INSERT INTO anchors VALUES ('a','w','d',1,'b','q',0,'','',NULL,'t');"
        "UPDATE anchors SET " + std::string(corruption));
    auto read_back = run([](Connection& c) { return get_anchor(c, "a"); });
    ASSERT_FALSE(read_back);
    expect_internal(read_back.error());
  }
}

}  // namespace
}  // namespace qw::db
