/*
 * Gives the context tests a store with two workspaces and short helpers to seed documents,
 * canvases, assets and contexts. The helpers go through run(), or sql() for plain rows, and report
 * a failed insert as a test failure without stopping the test. Code under test is called through
 * locked(), and its errors are compared with expect_error or expect_not_found.
 */
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "db/asset_statements.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/store_fixture.h"
#include "db/transaction.h"
#include "error/api_error.h"
#include "records/block_text.h"
#include "records/context.h"

namespace qw::context::testing {

// A migrated database file with workspaces "w" and "v", seeded through the statement functions.
class ContextStoreTest : public db::testing::StoreTest {
 protected:
  // A derived fixture that overrides this must call it first, since the base sets up the tables
  // that later inserts need.
  void SetUp() override {
    StoreTest::SetUp();
    sql("INSERT INTO workspaces VALUES ('v','Other','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z')");
  }

  // A document of one text block at version 1; gives its id.
  std::string add_document(const std::string& workspace, const std::string& title, const std::string& text) {
    // The id is made by new_document, so tests must keep the returned value rather than write ids
    // by hand.
    records::Document document = db::new_document(workspace, title, records::DocumentKind::document,
                                                  records::content_from_text(text), json::Value(json::Object{}));
    auto stored = run([&](db::Connection& c) -> std::expected<void, db::StorageError> {
      // The insert runs in its own transaction, committed only once it has succeeded.
      auto transaction = db::Transaction::begin(c);
      if (!transaction) return std::unexpected(transaction.error());
      if (auto inserted = db::insert_document(c, document, "create"); !inserted) return inserted;
      return transaction->commit();
    });
    EXPECT_TRUE(stored) << stored.error().cause;
    return document.id;
  }

  // The values are pasted into the SQL as literals, so ids must not contain a single quote. The
  // revision is stored as given, which lets a test start at any number.
  void add_canvas(const std::string& id, const std::string& workspace, std::int64_t revision) {
    sql("INSERT INTO canvases VALUES ('" + id + "','" + workspace + "','C'," + std::to_string(revision) +
        ",'[]',NULL,'2025-01-01T00:00:00.000Z')");
  }

  void add_asset(const std::string& id, const std::string& workspace, const std::string& media_type,
                 const std::string& base64) {
    // The fields are filled by position, so their order here must follow the record's declaration.
    records::Asset asset{id, workspace, id + ".bin", media_type, base64, "2025-01-01T00:00:00.000Z", true};
    auto stored = run([&](db::Connection& c) { return db::insert_asset(c, asset); });
    EXPECT_TRUE(stored) << stored.error().cause;
  }

  // Runs `body` (giving a std::expected with an ApiError) under the connection lock.
  template <class Body>
  std::invoke_result_t<Body&, db::Connection&> locked(Body body) {
    using Result = std::invoke_result_t<Body&, db::Connection&>;
    // The body's own expected becomes the value of the outer one, so an ApiError comes back to the
    // test as a result and is not mistaken for a storage failure.
    auto outer = run([&](db::Connection& c) -> std::expected<Result, db::StorageError> { return body(c); });
    // Only a poisoned lock fails here, which no test of these provokes.
    if (!outer) throw std::runtime_error(outer.error().cause);
    return std::move(*outer);
  }

  void add_context(const records::Context& context) {
    auto stored = run([&](db::Connection& c) { return db::insert_context(c, context); });
    EXPECT_TRUE(stored) << stored.error().cause;
  }
};

// Inline because several test sources include this header, and a plain definition in each would
// clash at link time.
inline void expect_error(const error::ApiError& error, std::uint16_t status, std::string_view code,
                         std::string_view message) {
  EXPECT_EQ(error.status, status);
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.message, message);
}

inline void expect_not_found(const error::ApiError& error) { expect_error(error, 404, "not_found", "未找到记录"); }

}  // namespace qw::context::testing
