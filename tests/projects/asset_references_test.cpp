/*
 * Checks find_asset_references against rows inserted directly with SQL, so each source of a
 * reference is set up without the code that normally writes it. The fixture adds a second
 * workspace that uses the same asset id, which would show up in every comparison if the search
 * left its workspace. scan() turns the answer into one JSON text per asset, so a test compares
 * content, order and duplicates in a single string. Failures of the search itself are tested
 * without scan(), which expects success.
 */
#include "projects/asset_references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store_fixture.h"
#include "json/writer.h"

namespace qw::projects {
namespace {

class AssetReferenceScan : public db::testing::StoreTest {
 protected:
  // The base set-up runs first because the rows below go into the store it prepares.
  void SetUp() override {
    StoreTest::SetUp();
    // A second workspace whose references must never show.
    sql("INSERT INTO workspaces VALUES ('other','O','t','t');"
        "INSERT INTO canvases VALUES ('oc','other','c',1,'[]','{\"assets\":[\"s1\"]}','t')");
  }

  // Without an asset id the search covers the whole workspace "w". A failed search records a test
  // failure and gives an empty map.
  std::map<std::string, std::string> scan(std::optional<std::string_view> asset = std::nullopt) {
    auto found = run([&](db::Connection& c) { return find_asset_references(c, "w", asset); });
    EXPECT_TRUE(found) << found.error().cause;
    std::map<std::string, std::string> texts;
    if (found) {
      for (const auto& [id, references] : *found) texts[id] = json::to_json_text(json::Value(references));
    }
    return texts;
  }
};

TEST_F(AssetReferenceScan, EmptyWorkspace) { EXPECT_TRUE(scan().empty()); }

// "s1" is listed twice in both the context and the canvas "cv", yet each is reported once. The
// expected order goes by type name and then version, not by insertion: the context is inserted
// first but comes third. The document "plain" names no asset and adds nothing.
TEST_F(AssetReferenceScan, EverySourceInOrder) {
  sql("INSERT INTO contexts VALUES ('ctx','w','{\"visuals\":[{\"asset_id\":\"s1\"},{\"asset_id\":\"s1\"},{\"x\":1}]}','t');"
      "INSERT INTO documents VALUES ('doc','w','t','document',2,'{\"source_asset_id\":\"s1\"}','t','t');"
      "INSERT INTO documents VALUES ('plain','w','t','document',1,'{}','t','t');"
      "INSERT INTO document_versions VALUES ('doc',1,'t','{\"editor_state\":{\"assets\":[\"s1\"]}}','t','edit'),"
      "('doc',2,'t','{\"editor_state\":{\"assets\":[\"s1\",\"s2\"]}}','t','edit');"
      "INSERT INTO canvases VALUES ('cv','w','c',7,'[]','{\"assets\":[\"s1\",\"s1\"]}','t');"
      "INSERT INTO canvases VALUES ('scalar','w','c',3,'[]','{\"assets\":\"s3\"}','t');"
      "INSERT INTO runs (id,workspace_id,context_id,model,status,answer,created_at,updated_at) VALUES ('r','w','ctx','m','done','','t','t');"
      "INSERT INTO canvas_proposals VALUES ('cp','w','r',"
      "'{\"application\":{\"before_canvas\":{\"editor_state\":{\"assets\":[\"s1\"]}}}}','t')");
  auto found = scan();
  EXPECT_EQ(found["s1"], R"([{"id":"cv","type":"canvas","version":7},{"id":"cp","type":"canvas_proposal","version":null},)"
                         R"({"id":"ctx","type":"context","version":null},{"id":"doc","type":"document","version":null},)"
                         R"({"id":"doc","type":"document_version","version":1},)"
                         R"({"id":"doc","type":"document_version","version":2}])");
  EXPECT_EQ(found["s2"], R"([{"id":"doc","type":"document_version","version":2}])");
  // A scalar "assets" is one element; an id that names no asset row is still reported.
  EXPECT_EQ(found["s3"], R"([{"id":"scalar","type":"canvas","version":3}])");
  // Indexing a map adds absent keys, but a missing asset would already have failed its text
  // comparison above. Three entries therefore mean that no other id was reported.
  EXPECT_EQ(found.size(), 3u);

  // Version 2 of the document names both "s1" and "s2", but the filter must leave only the
  // requested id in the map.
  auto only = scan("s2");
  EXPECT_EQ(only.size(), 1u);
  EXPECT_EQ(only["s2"], R"([{"id":"doc","type":"document_version","version":2}])");
}

// A number in the asset list fails the whole search instead of being skipped.
TEST_F(AssetReferenceScan, NonTextElementIsAnInternalFailure) {
  sql("INSERT INTO canvases VALUES ('cv','w','c',1,'[]','{\"assets\":[5]}','t')");
  auto found = run([&](db::Connection& c) { return find_asset_references(c, "w", std::nullopt); });
  ASSERT_FALSE(found);
  db::testing::expect_internal(found.error());
}

}  // namespace
}  // namespace qw::projects
