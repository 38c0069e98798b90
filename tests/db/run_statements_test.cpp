/*
 * Follows a run record through insert, update and read, comparing the typed result with the raw
 * columns. Updating is expected to touch only part of the row, so the main test changes fields on
 * both sides of that line. The remaining tests fix the stored status names and show that damaged
 * columns give an internal failure.
 */
#include "db/run_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace qw::db {
namespace {

using RunRecord = records::Run;
using records::RunStatus;

class RunStatements : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The runs below name this context in context_id.
    sql("INSERT INTO contexts VALUES ('c','w','{}','t')");
  }

  // Status is left at its default, which the first raw read shows to be queued. The optional
  // fields stay unset and are expected as NULL.
  static RunRecord queued() {
    RunRecord run;
    run.id = "r";
    run.workspace_id = "w";
    run.context_id = "c";
    run.model = "m";
    run.origin = records::RunOrigin{"canvas", {"s1"}, records::Bounds{0, 0, 10, 10}};
    run.created_at = "2025-01-01T00:00:00.000Z";
    run.updated_at = run.created_at;
    return run;
  }
  std::expected<void, StorageError> insert(const RunRecord& run) {
    return run_body([&run](Connection& c) { return insert_run(c, run); });
  }
  std::expected<RunRecord, StorageError> get() {
    return run_body([](Connection& c) { return get_run(c, "r"); });
  }
  // Parameters and locals called run hide the inherited method of that name, so the call is
  // qualified here once.
  template <class Body>
  BodyResult<Body> run_body(Body body) {
    return StoreTest::run(body);
  }
};

TEST_F(RunStatements, InsertUpdateAndReadBack) {
  RunRecord run = queued();
  ASSERT_TRUE(insert(run));
  // answer is stored as empty text, while the unset optional fields are NULL; quote() makes the
  // difference visible.
  EXPECT_EQ(rows("SELECT status,answer,quote(model_used),quote(usage),quote(placement),origin FROM runs"),
            std::vector<std::string>{
                R"(queued||NULL|NULL|NULL|{"canvas_id":"canvas","source_ids":["s1"],"write_region":{"x":0.0,"y":0.0,"width":10.0,"height":10.0}})"});
  auto read_back = get();
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, run);

  // The record in memory carries no error, so the column is set by SQL to prove that an update
  // clears it.
  sql("UPDATE runs SET error='old failure'");
  run.status = RunStatus::succeeded;
  run.answer = "答案";
  run.model_used = "m-1";
  run.usage = json::Object{{"finish_reason", json::Value("stop")}};
  run.placement = records::RunPlacement{"card", 3};
  run.updated_at = "2025-01-02T00:00:00.000Z";
  // The expected result is copied before origin and model change. update_run must leave those two
  // columns alone, so the read has to match this copy and not run.
  RunRecord stored = run;
  run.origin = records::RunOrigin{"elsewhere", {}, std::nullopt};
  run.model = "ignored";
  ASSERT_TRUE(run_body([&run](Connection& c) { return update_run(c, run); }));
  auto updated = get();
  ASSERT_TRUE(updated) << updated.error().cause;
  EXPECT_EQ(*updated, stored);  // error cleared, origin and model kept

  // Updating an unknown id succeeds without effect. The lookup afterwards shows that no row was
  // created, so callers cannot use the result to learn whether the run existed.
  RunRecord ghost = run;
  ghost.id = "ghost";
  EXPECT_TRUE(run_body([&ghost](Connection& c) { return update_run(c, ghost); }));
  auto missing = run_body([](Connection& c) { return get_run(c, "ghost"); });
  ASSERT_FALSE(missing);
  testing::expect_not_found(missing.error());
}

TEST_F(RunStatements, StatusNamesAreExact) {
  for (std::string_view name : {"queued", "running", "succeeded", "failed", "cancelled", "interrupted"}) {
    auto status = run_status_from_text(name);
    ASSERT_TRUE(status) << name;
    EXPECT_EQ(run_status_text(*status), std::string(name));
  }
  // Matching is case-sensitive, and the column holds the bare name: a JSON-quoted "queued" is
  // refused too.
  for (std::string_view name : {"Queued", "done", "", "\"queued\""}) {
    auto status = run_status_from_text(name);
    ASSERT_FALSE(status) << name;
    EXPECT_NE(status.error().find("unknown variant"), std::string::npos) << status.error();
  }
}

TEST_F(RunStatements, UnreadableColumnsAreInternalFailures) {
  // Covers an unknown status, wrong or incomplete JSON, and blobs in text columns. The text 'null'
  // is not SQL NULL, so it does not pass as an unset origin.
  const char* kCorruptions[] = {"status='Running'", "origin='{\"canvas_id\":1}'", "origin='null'", "usage='{'",
                                "placement='{}'", "answer=x'00'", "model_used=x'6d'"};
  for (const char* corruption : kCorruptions) {
    SCOPED_TRACE(corruption);
    sql("DELETE FROM runs");
    // Starting each case from a fresh valid row keeps one corruption from hiding the next.
    ASSERT_TRUE(insert(queued()));
    sql(std::string("UPDATE runs SET ") + corruption);
    auto read_back = get();
    ASSERT_FALSE(read_back);
    testing::expect_internal(read_back.error());
  }
}

}  // namespace
}  // namespace qw::db
