#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "app/app_state.h"
#include "app/config.h"
#include "json/value.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace qw::api::test {

// The assembled application on a real database file in a fresh folder, served on loopback.
class ApiFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Called by SetUp on the configuration before the server starts. The default configuration
  // holds the prompts that loading always yields (discussion, rewrite, relation), and no other.
  virtual void configure(app::Config&) {}

  // One request; a body is sent as JSON unless `content_type` says otherwise.
  qw::test::Reply call(std::string method, std::string target, std::optional<std::string> body = std::nullopt,
                       std::string content_type = "application/json");
  // The reply's body as JSON; fails the test when it is not JSON.
  static json::Value body_of(const qw::test::Reply& reply);

  // Creates a workspace and gives its id.
  std::string new_workspace(std::string_view name = "ws");
  // Creates a document from a NewDocument body and gives the answer.
  json::Value new_document(std::string_view workspace_id, std::string_view body);
  // Creates a document of one block "b1" holding `text` (no quotes or backslashes); gives its id.
  std::string new_block_document(std::string_view workspace_id, std::string_view title, std::string_view text,
                                 std::string_view kind = "document", std::string_view metadata = "{}");
  // Creates an anchor on `quote` in block "b1" of version 1 of the document; gives its id.
  std::string new_block_anchor(std::string_view workspace_id, std::string_view document_id, std::string_view quote);

  // Runs SQL on the database file through a connection of its own: rows no route of these tests
  // writes (projects, canvases).
  void run_sql(const std::string& statements);
  // Every row of every table, as text: equal images mean an unchanged database.
  std::string database_image();
  // "table.column" of each stored TEXT value that is not UTF-8, in table order.
  std::vector<std::string> stored_texts_not_utf8();
  // The reads that one stored text which is not UTF-8 used to lock: each GET target answers 200
  // with a body holding `shown`, and the workspace's zip export answers 200.
  void expect_reads_show(std::string_view workspace_id, const std::vector<std::string>& targets,
                         std::string_view shown);

  std::uint16_t port() const { return server_->port(); }

  qw::test::TempDir dir_;
  app::AppState state_;  // the server's shared state: its registry and run tasks
  boost::asio::thread_pool pool_{2};
  std::unique_ptr<qw::test::TestServer> server_;
};

// The error body the API answers.
std::string error_body(std::string_view code, std::string_view message, std::string_view details = "null");

// `value[key]` or a null value.
const json::Value& member(const json::Value& value, std::string_view key);

}  // namespace qw::api::test
