/*
 * Drives run_task on a run already stored in the database and compares the last live state with
 * the rows left behind. The fixture stores a source document, a context and a queued run;
 * run_to_end then registers the run, starts the coroutine on a background thread and waits for it.
 * A fake model service plays back the answers a test has queued, and SQL triggers make chosen
 * writes fail. Answers, tokens and the context mode must be set before run_to_end, since it
 * returns only when the task is over.
 */
#include "runs/run_task.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/run_statements.h"
#include "context/context_store_fixture.h"
#include "json/convert.h"
#include "db/transaction.h"
#include "provider/http_client.h"
#include "provider/model_list_cache.h"
#include "records/block_text.h"
#include "runs/live_run_registry.h"
#include "support/fake_model_service.h"

namespace qw::runs {
namespace {

using namespace std::chrono_literals;
using qw::test::ScriptedAnswer;

// The triggers raise 'refused', but a run's error shows this general text in its place.
constexpr std::string_view kInternal = "internal_error: 服务内部操作失败，详情见服务日志";

// One run task driven directly on a stored run, with the fake service behind it.
class RunTaskTest : public context::testing::ContextStoreTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, because the lines below copy its db_ and add rows through it.
    ContextStoreTest::SetUp();
    auto config = std::make_shared<app::Config>();
    config->provider.base_url = service_.base_url();
    config->provider.max_output_tokens = 100;
    state_.config = config;
    state_.db = std::make_shared<db::Database>(*db_);
    auto client = provider::HttpClient::create(10s);
    ASSERT_TRUE(client.has_value());
    state_.http = *client;
    state_.runs = std::make_shared<LiveRunRegistry>();
    state_.models = std::make_shared<provider::ModelListCache>();
    state_.run_tasks = std::make_shared<app::RunTaskList>();

    document_id_ = add_document("w", "T", "source");
    context_.id = "c1";
    context_.workspace_id = "w";
    context_.question = "why?";
    context_.messages = {{"system", "S"}, {"user", "U"}};
    context_.sources = {{1, document_id_, 1, "T", "source", std::nullopt, std::nullopt}};
    run_.id = "r1";
    run_.workspace_id = "w";
    run_.context_id = "c1";
    run_.model = "m";
    run_.created_at = run_.updated_at = "2025-01-01T00:00:00.000Z";
    context_.created_at = run_.created_at;
    // The run names context c1, so the context is stored first. Tests that change context_.mode
    // later affect only the task's input; the stored row keeps the mode it has here.
    ASSERT_TRUE(run([&](db::Connection& c) { return db::insert_context(c, context_); }));
    auto inserted = run([&](db::Connection& c) { return db::insert_run(c, run_); });
    ASSERT_TRUE(inserted) << inserted.error().cause;
  }
  void TearDown() override {
    // The guard keeps io_.run() from returning, so it has to go before the join, which would
    // otherwise never end.
    guard_.reset();
    io_thread_.join();
    pool_.join();
  }

  // Registers the run as run start does, runs its task to the end and gives its last state.
  records::LiveRunState run_to_end() {
    provider::LiveStateSender live(run_);
    state_.runs->insert(run_.id, provider::LiveRunEntry{live, cancel_});
    RunTaskInput input{context_, run_, "", {}, state_, pool_.get_executor(), live, cancel_, 100};
    auto done = boost::asio::co_spawn(io_, run_task(std::move(input)), boost::asio::use_future);
    EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
    // get() rethrows what the task threw, and the last state is read only after it, when the task
    // can publish nothing more.
    done.get();
    // The entry was inserted above and is not removed here, so the task itself has to take it out.
    EXPECT_TRUE(state_.runs->empty());
    return live.current();
  }

  qw::test::FakeModelService service_;
  app::AppState state_;
  provider::CancelToken cancel_;
  records::Context context_;
  records::Run run_;
  std::string document_id_;
  boost::asio::thread_pool pool_{1};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  // Declared last because members are built in order and the thread uses io_ at once; the guard,
  // built before it, keeps run() from returning for want of work.
  std::thread io_thread_{[this] { io_.run(); }};
};

ScriptedAnswer answer_of(std::string_view text) {
  // The text goes into the JSON unescaped, so it must hold no quote, backslash or line break.
  return ScriptedAnswer::event_stream(
      {R"(data: {"choices":[{"delta":{"content":")" + std::string(text) + "\"}}]}\n\n", "data: [DONE]\n\n"});
}

TEST_F(RunTaskTest, ACancelBeforeTheTaskRunsEndsItCancelledAfterTheRunningState) {
  cancel_.cancel();
  records::LiveRunState last = run_to_end();
  EXPECT_EQ(last.run.status, records::RunStatus::cancelled);
  EXPECT_EQ(last.sequence, 2u);  // running, then the final state
  EXPECT_FALSE(last.run.error.has_value());
  EXPECT_EQ(rows("SELECT status FROM runs"), std::vector<std::string>{"cancelled"});
}

TEST_F(RunTaskTest, ShutdownWinsOverACancelArrivingWithIt) {
  cancel_.cancel();
  // Both tokens are set before the task starts, so the result shows precedence and not timing:
  // interrupted with a message, where a cancel alone leaves no error.
  state_.shutdown.cancel();
  records::LiveRunState last = run_to_end();
  EXPECT_EQ(last.run.status, records::RunStatus::interrupted);
  EXPECT_EQ(last.run.error, "服务正在停止，已保留接收内容");
  EXPECT_EQ(rows("SELECT status, error FROM runs"), std::vector<std::string>{"interrupted|服务正在停止，已保留接收内容"});
}

TEST_F(RunTaskTest, AFailedMarkLeavesTheRowQueuedAndTheLiveStateFailed) {
  // The run row is already inserted, so the trigger hits the first update, the change to running.
  // Sequence 1 is therefore the failed state itself, the row stays queued because no later update
  // could pass either, and the waiting answer is never requested.
  sql("CREATE TRIGGER no_update BEFORE UPDATE ON runs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  service_.enqueue(answer_of("never asked"));
  records::LiveRunState last = run_to_end();
  EXPECT_EQ(last.sequence, 1u);
  EXPECT_EQ(last.run.status, records::RunStatus::failed);
  EXPECT_EQ(last.run.error, std::string(kInternal));
  EXPECT_EQ(rows("SELECT status FROM runs"), std::vector<std::string>{"queued"});
  EXPECT_EQ(service_.request_count(), 0u);
}

TEST_F(RunTaskTest, AStoreFailingAtTheRelationKeepsNoResultRows) {
  // The new document, its version and the relation are stored together or not at all, so both
  // counts below must be 0. The run row can still be updated: it keeps the received answer, with a
  // null document_id.
  sql("CREATE TRIGGER no_relation BEFORE INSERT ON relations BEGIN SELECT RAISE(ABORT, 'refused'); END");
  service_.enqueue(answer_of("answer"));
  records::LiveRunState last = run_to_end();
  EXPECT_EQ(last.run.status, records::RunStatus::failed);
  EXPECT_EQ(last.run.error, "生成结果持久化失败：" + std::string(kInternal));
  EXPECT_EQ(last.run.answer, "answer");
  EXPECT_FALSE(last.run.document_id.has_value());
  EXPECT_EQ(rows("SELECT count(*) FROM documents WHERE kind='discussion'"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT count(*) FROM document_versions WHERE reason='generation'"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT status, error, answer, document_id IS NULL FROM runs"),
            std::vector<std::string>{"failed|生成结果持久化失败：" + std::string(kInternal) + "|answer|1"});
}

// A canvas reply: the submit_canvas tool called with `arguments`.
ScriptedAnswer tool_answer(std::string_view arguments) {
  // The arguments are JSON inside a JSON string, so they are quoted and escaped once more here.
  std::string quoted = json::to_json_text(json::Value(std::string(arguments)));
  return ScriptedAnswer::event_stream(
      {R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"submit_canvas","arguments":)" +
           quoted + "}}]}}]}\n\n",
       "data: [DONE]\n\n"});
}

TEST_F(RunTaskTest, ACanvasAnswerWithoutActionsBecomesADiscussionWithItsMathRepaired) {
  context_.mode = records::ContextMode::canvas;
  // Four backslashes stand in the arguments, reading the JSON leaves two, and the repair leaves
  // one.
  service_.enqueue(tool_answer(R"({"answer":"Let $\\\\alpha$ be."})"));  // two backslashes once read
  records::LiveRunState last = run_to_end();
  ASSERT_EQ(last.run.status, records::RunStatus::succeeded) << last.run.error.value_or("");
  ASSERT_TRUE(last.run.document_id.has_value());
  EXPECT_EQ(last.run.answer, R"(Let $\alpha$ be.)");
  EXPECT_EQ(rows("SELECT kind FROM documents WHERE id='" + *last.run.document_id + "'"),
            std::vector<std::string>{"discussion"});
}

TEST_F(RunTaskTest, AnInvalidCanvasOutputFailsTheStore) {
  context_.mode = records::ContextMode::canvas;
  service_.enqueue(tool_answer("not a canvas output"));
  records::LiveRunState last = run_to_end();
  EXPECT_EQ(last.run.status, records::RunStatus::failed);
  ASSERT_TRUE(last.run.error.has_value());
  // Only the start is pinned: the prefix for a failed store, then the invalid_input code.
  EXPECT_TRUE(last.run.error->starts_with("生成结果持久化失败：invalid_input: ")) << *last.run.error;
  EXPECT_FALSE(last.run.canvas_proposal_id.has_value());
  EXPECT_EQ(rows("SELECT count(*) FROM canvas_proposals"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT status FROM runs"), std::vector<std::string>{"failed"});
}

TEST_F(RunTaskTest, ARelationRunIsStoredAsADiscussion) {
  context_.mode = records::ContextMode::relation;
  service_.enqueue(answer_of("linked"));
  records::LiveRunState last = run_to_end();
  ASSERT_EQ(last.run.status, records::RunStatus::succeeded);
  ASSERT_TRUE(last.run.document_id.has_value());
  EXPECT_EQ(rows("SELECT kind FROM documents WHERE id='" + *last.run.document_id + "'"),
            std::vector<std::string>{"discussion"});
  // The one source in the context becomes one relation row pointing at the new discussion; rows()
  // joins the columns with a bar.
  EXPECT_EQ(rows("SELECT source_id, context_order FROM relations WHERE target_id='" + *last.run.document_id + "'"),
            std::vector<std::string>{document_id_ + "|1"});
}

}  // namespace
}  // namespace qw::runs
