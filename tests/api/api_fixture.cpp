/*
 * Builds the whole application for a test, sends requests to it over HTTP and looks into its
 * database file from outside. SetUp opens the database, fills the shared state, registers the
 * routes and starts the server; TearDown ends run tasks, server and pool in that order. The
 * creating helpers go through the public routes and give back ids, while the SQL helpers open
 * their own connection to the same file. That lets a test compare what the API answers with what
 * is stored.
 */
#include "api_fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "convert/conversion_executor.h"
#include "db/database.h"
#include "db/open_database.h"
#include "json/convert.h"
#include "main/api_routes.h"
#include "main/app.h"
#include "provider/http_client.h"
#include "provider/model_list_cache.h"
#include "runs/live_run_registry.h"
#include "util/utf8.h"

namespace qw::api::test {

// Each ASSERT leaves SetUp at once when it fails, so later members such as server_ can still be
// null when TearDown runs.
void ApiFixture::SetUp() {
  auto opened = db::open_database(dir_.file("db.sqlite"));
  ASSERT_TRUE(opened.has_value());
  app::Config config;
  config.host = "127.0.0.1";
  config.port = 0;
  config.database = dir_.file("db.sqlite");
  config.frontend_directory = dir_.file("front");
  config.max_request_bytes = 1 << 20;
  config.prompts = {{"discussion", "discussion prompt"}, {"rewrite", "rewrite prompt"}, {"relation", "relation prompt"}};
  // The hook must run before the configuration is moved into the state, where it is const from
  // then on.
  configure(config);
  app::AppState state;
  state.config = std::make_shared<const app::Config>(std::move(config));
  state.db = std::make_shared<db::Database>(std::move(*opened));
  state.run_tasks = std::make_shared<app::RunTaskList>();
  // A timeout of zero or less in the provider configuration becomes 10 seconds for the client.
  std::uint64_t deadline = state.config->provider.request_timeout_seconds;
  auto client = provider::HttpClient::create(std::chrono::seconds(deadline > 0 ? deadline : 10));
  ASSERT_TRUE(client.has_value());
  state.http = std::move(*client);
  state.runs = std::make_shared<runs::LiveRunRegistry>();
  state.models = std::make_shared<provider::ModelListCache>();
  state.conversions = std::make_shared<convert::ConversionExecutor>(2);
  auto origins = main::parse_allowed_origins(state.config->allowed_origins);
  ASSERT_TRUE(origins.has_value());
  // The test keeps a copy of the state whose shared pointers lead to the same objects the server
  // uses, so a test sees the server's own registry and task list.
  state_ = state;
  main::ApiRoutes routes(state);
  routes.set_body_limit(state.config->max_request_bytes);
  main::register_api_routes(routes, pool_.get_executor());
  server_ = std::make_unique<qw::test::TestServer>(
      main::assemble_app(state, *origins, main::prepare_static_files(state.config->frontend_directory),
                         std::move(routes).take_router()),
      4);
}

// GoogleTest calls this even after a fatal failure in SetUp, which is why run_tasks is checked for
// null.
void ApiFixture::TearDown() {
  // Run tasks still going end as interrupted before the server's threads go.
  if (state_.run_tasks) {
    state_.shutdown.cancel();
    // drain() is a coroutine and needs a running io_context, so it gets one here with its own
    // thread. The work guard keeps run() from returning before the coroutine is spawned, and get()
    // blocks until the drain has ended.
    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    auto drained = boost::asio::co_spawn(io, state_.run_tasks->drain(), boost::asio::use_future);
    EXPECT_TRUE(drained.get().has_value());
    // Without this reset run() would keep waiting for work and the join below would never return.
    guard.reset();
    runner.join();
  }
  // The routes were given the pool's executor, so the server goes before the pool is joined.
  server_.reset();
  pool_.join();
}

// `target` is given without the "/api" prefix. No body at all sends neither body nor content type;
// an empty `content_type` sends the body without that header.
qw::test::Reply ApiFixture::call(std::string method, std::string target, std::optional<std::string> body,
                                 std::string content_type) {
  qw::test::Call c;
  c.method = std::move(method);
  c.target = "/api" + target;
  if (body) {
    c.body = std::move(*body);
    if (!content_type.empty()) c.headers.push_back("Content-Type: " + content_type);
  }
  return qw::test::fetch(port(), qw::test::Protocol::http1, c);
}

json::Value ApiFixture::body_of(const qw::test::Reply& reply) {
  auto value = json::value_from_json_text(reply.body);
  EXPECT_TRUE(value.has_value()) << reply.body;
  // EXPECT does not stop the test, so a reply that is not JSON goes on as a null value.
  return value ? std::move(*value) : json::Value();
}

std::string ApiFixture::new_workspace(std::string_view name) {
  auto reply = call("POST", "/workspaces", R"({"name":")" + std::string(name) + R"("})");
  EXPECT_EQ(reply.status, 201) << reply.body;
  // The parsed body is a temporary that lives until this statement ends, so the id is copied out
  // in time.
  return member(body_of(reply), "id").as_string();
}

json::Value ApiFixture::new_document(std::string_view workspace_id, std::string_view body) {
  auto reply = call("POST", "/workspaces/" + std::string(workspace_id) + "/documents", std::string(body));
  EXPECT_EQ(reply.status, 201) << reply.body;
  return body_of(reply);
}

// `metadata` is inserted as raw JSON, while the other arguments land inside JSON strings without
// escaping.
std::string ApiFixture::new_block_document(std::string_view workspace_id, std::string_view title, std::string_view text,
                                           std::string_view kind, std::string_view metadata) {
  std::string body = R"({"title":")" + std::string(title) + R"(","kind":")" + std::string(kind) + R"(","metadata":)" +
                     std::string(metadata) + R"(,"content":{"blocks":[{"id":"b1","text":")" + std::string(text) +
                     R"("}]}})";
  return member(new_document(workspace_id, body), "id").as_string();
}

// No offset is sent, so `quote` must occur exactly once in block b1 or the route refuses it.
std::string ApiFixture::new_block_anchor(std::string_view workspace_id, std::string_view document_id,
                                         std::string_view quote) {
  auto reply = call("POST", "/workspaces/" + std::string(workspace_id) + "/anchors",
                    R"({"document_id":")" + std::string(document_id) + R"(","version":1,"block_id":"b1","quote":")" +
                        std::string(quote) + "\"}");
  EXPECT_EQ(reply.status, 201) << reply.body;
  return member(body_of(reply), "id").as_string();
}

void ApiFixture::run_sql(const std::string& statements) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.file("db.sqlite").c_str(), &connection), SQLITE_OK);
  char* message = nullptr;
  int status = sqlite3_exec(connection, statements.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(status, SQLITE_OK) << (message ? message : "");
  // SQLite allocates the message, so it must be released with sqlite3_free, which accepts null
  // when there was no error.
  sqlite3_free(message);
  sqlite3_close(connection);
}

namespace {

// Each row of `query` as one line, its values quoted ('v' or NULL) and each followed by "|".
std::vector<std::string> row_lines(sqlite3* connection, const std::string& query) {
  std::vector<std::string> lines;
  // The lambda captures nothing because sqlite3_exec takes a plain function pointer; the vector
  // arrives through `into`. Returning 0 lets the query go on to the next row.
  auto collect = [](void* into, int columns, char** values, char**) {
    std::string line;
    // The quotes keep a stored text NULL, written 'NULL', apart from a real null. A row of 7 and
    // null becomes '7'|NULL|.
    for (int i = 0; i < columns; ++i) line += (values[i] ? "'" + std::string(values[i]) + "'" : "NULL") + "|";
    static_cast<std::vector<std::string>*>(into)->push_back(std::move(line));
    return 0;
  };
  EXPECT_EQ(sqlite3_exec(connection, query.c_str(), collect, &lines, nullptr), SQLITE_OK) << query;
  return lines;
}

}  // namespace

std::string ApiFixture::database_image() {
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(dir_.file("db.sqlite").c_str(), &connection), SQLITE_OK);
  sqlite3_stmt* names = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1,
                               &names, nullptr),
            SQLITE_OK);
  std::string image;
  int tables = 0;
  while (sqlite3_step(names) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(names, 0));
    std::vector<std::string> rows = row_lines(connection, "SELECT * FROM \"" + name + "\"");
    // SELECT without ORDER BY promises no order, so the rows are sorted to give equal contents
    // equal images.
    std::sort(rows.begin(), rows.end());
    image += name + ":\n";
    for (const std::string& row : rows) image += "  " + row + "\n";
    ++tables;
  }
  sqlite3_finalize(names);
  sqlite3_close(connection);
  // Guards against a comparison of two empty images, which would pass without having looked at
  // anything.
  EXPECT_GT(tables, 0);
  return image;
}

// Table names come from row_lines in its quoted form and are cut out again: 'runs'| has 7
// characters, and 4 of them from index 1 give runs. A column is listed once for each bad value, so
// it can appear several times.
std::vector<std::string> ApiFixture::stored_texts_not_utf8() {
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(dir_.file("db.sqlite").c_str(), &connection), SQLITE_OK);
  std::vector<std::string> found;
  const std::string tables = "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name";
  for (const std::string& table : row_lines(connection, tables)) {
    // row_lines quotes each value and ends the line with "|".
    std::string name = table.substr(1, table.size() - 3);
    sqlite3_stmt* rows = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection, ("SELECT * FROM \"" + name + "\"").c_str(), -1, &rows, nullptr),
              SQLITE_OK);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(rows); ++i) {
        if (sqlite3_column_type(rows, i) != SQLITE_TEXT) continue;
        // The length comes from SQLite's byte count, so a zero byte inside the text does not end
        // the check early. The view points into SQLite's memory and holds only until the next
        // step.
        std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(rows, i)),
                              static_cast<std::size_t>(sqlite3_column_bytes(rows, i)));
        if (!util::is_valid_utf8(text)) found.push_back(name + "." + sqlite3_column_name(rows, i));
      }
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(connection);
  return found;
}

// Failures are collected and not fatal, so one run reports every target that does not answer as
// expected.
void ApiFixture::expect_reads_show(std::string_view workspace_id, const std::vector<std::string>& targets,
                                   std::string_view shown) {
  for (const std::string& target : targets) {
    auto reply = call("GET", target);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    EXPECT_NE(reply.body.find(shown), std::string::npos) << target << ": " << reply.body;
  }
  auto zip = call("GET", "/workspaces/" + std::string(workspace_id) + "/export.zip");
  EXPECT_EQ(zip.status, 200) << zip.body;
}

// Tests compare this text byte for byte, so the key order code, details, message must match the
// server's. `details` is raw JSON, which makes the default a JSON null, and the message is not
// escaped.
std::string error_body(std::string_view code, std::string_view message, std::string_view details) {
  return R"({"error":{"code":")" + std::string(code) + R"(","details":)" + std::string(details) +
         R"(,"message":")" + std::string(message) + R"("}})";
}

// The reference points into `value` or to one static null, so it must not be kept longer than
// `value` lives. Because a missing key and a null look alike here, a test that must tell them
// apart has to call find itself.
const json::Value& member(const json::Value& value, std::string_view key) {
  static const json::Value kNull;
  const json::Value* found = value.find(key);
  return found ? *found : kNull;
}

}  // namespace qw::api::test
