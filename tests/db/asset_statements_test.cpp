/*
 * Stores assets whose data arrives as Base64 and checks that the table holds the decoded bytes as
 * a blob and that reading encodes them again. Bad Base64 is refused as the caller's invalid input,
 * while a missing workspace or a column of the wrong type is an internal failure. The last test
 * turns rows of a query into the JSON items that describe visual assets.
 */
#include "db/asset_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/query.h"
#include "db/store_fixture.h"
#include "json/writer.h"

namespace qw::db {
namespace {

using records::Asset;

class AssetStatements : public testing::StoreTest {
 protected:
  static Asset asset(std::string id, std::string data_base64, bool temporary = false) {
    return Asset{std::move(id), "w", "a.png", "image/png", std::move(data_base64), "2025-01-01T00:00:00.000Z",
                 temporary};
  }
  std::expected<void, StorageError> insert(const Asset& a) {
    return run([&a](Connection& c) { return insert_asset(c, a); });
  }
  std::expected<Asset, StorageError> get(const char* id) {
    return run([id](Connection& c) { return get_asset(c, id); });
  }
};

TEST_F(AssetStatements, BytesAreStoredAsABlobAndReadBackAsBase64) {
  // The samples cover no bytes at all, a length that needs padding and one that does not.
  // "AP8Bgg==" decodes to 00 FF 01 82, so a zero byte and bytes that are no valid text must
  // survive too.
  const Asset kAssets[] = {asset("empty", ""), asset("bytes", "AP8Bgg==", true), asset("three", "Zm9v")};
  for (const Asset& a : kAssets) ASSERT_TRUE(insert(a));
  EXPECT_EQ(rows("SELECT id,typeof(data),quote(data),temporary FROM assets ORDER BY id"),
            (std::vector<std::string>{"bytes|blob|X'00FF0182'|1", "empty|blob|X''|0", "three|blob|X'666F6F'|0"}));
  for (const Asset& a : kAssets) {
    SCOPED_TRACE(a.id);
    auto read_back = get(a.id.c_str());
    ASSERT_TRUE(read_back) << read_back.error().cause;
    EXPECT_EQ(*read_back, a);
  }
  // A row from before the migration took the column's default.
  sql("INSERT INTO assets (id,workspace_id,filename,media_type,data,created_at) VALUES ('old','w','f','m',x'','t')");
  auto old = get("old");
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->temporary);
  auto missing = get("nothing");
  ASSERT_FALSE(missing);
  testing::expect_not_found(missing.error());
}

TEST_F(AssetStatements, BadBase64IsRefusedBeforeWriting) {
  // The decoder is strict: it refuses missing padding ("Zm9", "Zg"), a line break, a space and the
  // URL alphabet's "-" and "_". "Zh==" is refused because the bits of "h" that belong to no byte
  // are not zero; the same byte is properly written "Zg==".
  for (const char* text : {"Zm9", "Zm9v\n", "Zm 9v", "-_8=", "Zh==", "Zg"}) {
    SCOPED_TRACE(text);
    auto inserted = insert(asset("a", text));
    ASSERT_FALSE(inserted);
    testing::expect_invalid_input(inserted.error(), "资产的 Base64 数据无效");
  }
  // Empty data is valid Base64, so this insert gets past the decoder and fails on the workspace
  // that does not exist.
  auto no_workspace = insert(Asset{"a", "nowhere", "f", "m", "", "t", false});
  ASSERT_FALSE(no_workspace);
  testing::expect_internal(no_workspace.error());
  EXPECT_TRUE(rows("SELECT id FROM assets").empty());
}

TEST_F(AssetStatements, DataThatIsNoBlobFailsTheRead) {
  // The type of the stored value decides, not its look: the text 'Zm9v' would pass for Base64 but
  // is still no blob.
  for (const char* data : {"'Zm9v'", "7"}) {
    SCOPED_TRACE(data);
    sql("DELETE FROM assets; INSERT INTO assets VALUES ('a','w','f','m'," + std::string(data) + ",'t',0)");
    auto read_back = get("a");
    ASSERT_FALSE(read_back);
    testing::expect_internal(read_back.error());
  }
}

TEST_F(AssetStatements, VisualAssetItemsAreSortedObjects) {
  ASSERT_TRUE(insert(asset("x", "Zm9v", true)));
  auto items = run([](Connection& c) {
    // The query asks for length(data) rather than the data, so listing does not load the bytes.
    // The columns must come in the order in which visual_asset_item_from_row reads them.
    return query_all_rows(c,
                          "SELECT id,filename,media_type,length(data),created_at FROM assets "
                          "WHERE workspace_id=? AND temporary=1 ORDER BY created_at,id",
                          {"w"}, [](const Row& row) { return visual_asset_item_from_row(row, json::Array{}); });
  });
  ASSERT_TRUE(items) << items.error().cause;
  ASSERT_EQ(items->size(), 1u);
  // The keys come out in alphabetical order. "Zm9v" is 3 bytes once decoded, hence the
  // byte_length, and the url is made from the id.
  EXPECT_EQ(json::to_json_text(items->at(0)),
            R"({"byte_length":3,"created_at":"2025-01-01T00:00:00.000Z","filename":"a.png","id":"x",)"
            R"("media_type":"image/png","references":[],"url":"/api/assets/x"})");
}

}  // namespace
}  // namespace qw::db
