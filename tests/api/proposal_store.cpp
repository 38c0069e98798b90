/*
 * Implements the fixture's direct access to the database file, beside the API that the tests call.
 * The store functions share with_connection, which opens a connection, runs one insert and reports
 * a failure to the test. Reading goes through rows(), on which the dump and the stored canvas
 * proposal are built. The free functions build expected bodies and run records.
 */
#include "proposal_store.h"

#include <algorithm>

#include "db/connection.h"
#include "db/context_statements.h"
#include "db/proposal_statements.h"
#include "db/run_statements.h"
#include "db/test_support.h"

namespace qw::api::test {

namespace {

// Store takes the connection and returns a result that is tested with has_value(). A failed ASSERT
// leaves only this helper, so the calling test carries on with the failure recorded.
template <class Store>
void with_connection(const std::string& path, Store store) {
  auto connection = db::Connection::open(path);
  ASSERT_TRUE(connection.has_value()) << connection.error().cause;
  auto stored = store(*connection);
  ASSERT_TRUE(stored.has_value()) << stored.error().message << " " << stored.error().cause;
}

}  // namespace

void ProposalStore::store_run(const records::Run& run) {
  with_connection(dir_.file("db.sqlite"), [&](db::Connection& c) { return db::insert_run(c, run); });
}

void ProposalStore::store_context(const records::Context& context) {
  with_connection(dir_.file("db.sqlite"), [&](db::Connection& c) { return db::insert_context(c, context); });
}

void ProposalStore::store_proposal(const records::Proposal& proposal) {
  with_connection(dir_.file("db.sqlite"), [&](db::Connection& c) { return db::insert_proposal(c, proposal); });
}

void ProposalStore::store_canvas_proposal(const records::CanvasProposal& proposal) {
  with_connection(dir_.file("db.sqlite"), [&](db::Connection& c) { return db::insert_canvas_proposal(c, proposal); });
}

std::vector<std::string> ProposalStore::rows(const std::string& sql) {
  return db::testing::query_rows(dir_.file("db.sqlite"), sql);
}

std::string ProposalStore::database_dump() {
  std::string dump;
  for (const std::string& table : rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
    std::vector<std::string> table_rows = rows("SELECT * FROM \"" + table + "\"");
    // A SELECT without ORDER BY promises no order, so the rows are sorted to keep two dumps of the
    // same data equal.
    std::sort(table_rows.begin(), table_rows.end());
    dump += "[" + table + "]\n";
    for (const std::string& row : table_rows) dump += row + "\n";
  }
  return dump;
}

records::CanvasProposal ProposalStore::stored_canvas_proposal(const std::string& id) {
  std::vector<std::string> payloads = rows("SELECT payload FROM canvas_proposals WHERE id='" + id + "'");
  EXPECT_EQ(payloads.size(), 1u);
  // EXPECT does not stop the function, so an unknown id has to return here with an empty record
  // before payloads[0] is read.
  if (payloads.empty()) return {};
  auto proposal = records::deserialize_canvas_proposal_json(payloads[0]);
  EXPECT_TRUE(proposal.has_value()) << payloads[0];
  return proposal ? *proposal : records::CanvasProposal{};
}

// For current 3 the error details are {"current_version":3}.
std::string conflict_body(std::int64_t current) {
  return error_body("version_conflict", "内容已更新，请读取当前版本后提交",
                    R"({"current_version":)" + std::to_string(current) + "}");
}

records::Run run_of(std::string id, std::string workspace_id, std::string context_id, records::RunStatus status) {
  records::Run run;
  run.id = std::move(id);
  run.workspace_id = std::move(workspace_id);
  run.context_id = std::move(context_id);
  run.model = "m";
  run.status = status;
  run.created_at = run.updated_at = "2025-01-01T00:00:00.000Z";
  return run;
}

}  // namespace qw::api::test
