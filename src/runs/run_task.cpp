#include "runs/run_task.h"

#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "db/run_statements.h"
#include "db/storage_api_error.h"
#include "db/work_outcome.h"
#include "provider/stream_reply.h"
#include "runs/live_run_registry.h"
#include "runs/run_result_store.h"
#include "runs/run_rows.h"
#include "util/log.h"
#include "util/time.h"

namespace qw::runs {
namespace {

using records::RunStatus;

constexpr std::string_view kLogTarget = "quillweave::runs";
constexpr std::string_view kInterruptedError = "服务正在停止，已保留接收内容";
constexpr std::string_view kStoreFailedPrefix = "生成结果持久化失败：";
constexpr std::string_view kRunEndedLog = "模型运行结束";
constexpr std::string_view kSaveFailedLog = "保存失败状态失败";
constexpr std::string_view kMarkRunningFailedLog = "标记运行中失败";

// The model-service call's outcome; none when a token was already cancelled and it never started.
using CallOutcome = std::optional<std::expected<void, error::ApiError>>;

// Races the call against both tokens. Dropping the call aborts its request; what it appended
// stays in `input.run`.
boost::asio::awaitable<CallOutcome> race_model_call(RunTaskInput& input) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (input.state.shutdown.is_cancelled() || input.cancel.is_cancelled()) co_return std::nullopt;
  auto raced = co_await (input.state.shutdown.cancelled() || input.cancel.cancelled() ||
                         provider::stream_provider_reply(input.state, input.context, input.images, input.run,
                                                         input.live, input.max_output_tokens, input.key));
  if (raced.index() != 2) co_return std::nullopt;
  co_return std::move(std::get<2>(raced));
}

// The final status after the race, by the fixed precedence: shutdown, cancel, the call's result.
void settle_final_status(RunTaskInput& input, CallOutcome call) {
  records::Run& run = input.run;
  if (input.state.shutdown.is_cancelled()) {
    run.status = RunStatus::interrupted;
    run.error = std::string(kInterruptedError);
  } else if (input.cancel.is_cancelled() || !call) {
    run.status = RunStatus::cancelled;
  } else if (!*call) {
    run.status = RunStatus::failed;
    run.error = std::move(call->error().message);
  } else {
    run.status = RunStatus::succeeded;
  }
  run.updated_at = util::now_rfc3339();
}

boost::asio::awaitable<std::expected<records::Run, error::ApiError>> store_outcome(const RunTaskInput& input) {
  // Copies: the work runs to its end even if this task were torn down while it waits.
  auto body = [run = input.run, context = input.context](db::Connection& c) -> db::WorkResult<records::Run> {
    return store_run_result(c, run, context);
  };
  co_return db::settle(co_await db::run_database_work(*input.state.db, input.blocking, body));
}

// After a failed store the run is failed with the store's error, saved by one plain update.
boost::asio::awaitable<void> save_store_failure(RunTaskInput& input, const error::ApiError& failure) {
  input.run.status = RunStatus::failed;
  input.run.error = std::string(kStoreFailedPrefix) + error::api_error_text(failure);
  auto saved = co_await update_run_blocking(input.state, input.blocking, input.run);
  if (!saved) {
    util::log_event(util::LogLevel::error, kLogTarget, kSaveFailedLog,
                    {{"error", error::api_error_text(saved.error())}, {"run_id", input.run.id}});
  }
}

}  // namespace

boost::asio::awaitable<void> run_task(RunTaskInput input) {
  input.run.status = RunStatus::running;
  input.run.updated_at = util::now_rfc3339();
  if (auto marked = co_await update_run_blocking(input.state, input.blocking, input.run); !marked) {
    // The row stays queued while the run has failed; only the log ties the two together.
    util::log_event(util::LogLevel::error, kLogTarget, kMarkRunningFailedLog,
                    {{"error", error::api_error_text(marked.error())}, {"run_id", input.run.id}});
    input.run.status = RunStatus::failed;
    input.run.error = error::api_error_text(marked.error());
    provider::publish_live_state(input.live, input.run);
    input.state.runs->remove(input.run.id);
    co_return;
  }
  provider::publish_live_state(input.live, input.run);

  CallOutcome call = co_await race_model_call(input);
  settle_final_status(input, std::move(call));

  auto stored = co_await store_outcome(input);
  if (stored) {
    input.run = std::move(*stored);
  } else {
    co_await save_store_failure(input, stored.error());
  }

  provider::publish_live_state(input.live, input.run);
  input.state.runs->remove(input.run.id);
  util::log_event(util::LogLevel::info, kLogTarget, kRunEndedLog,
                  {{"run_id", input.run.id}, {"status", db::run_status_text(input.run.status).value_or("")}});
}

app::RunTaskHandle spawn_run_task(boost::asio::any_io_executor executor, RunTaskInput input) {
  app::RunTaskHandle handle;
  boost::asio::co_spawn(std::move(executor), run_task(std::move(input)), [handle](std::exception_ptr fault) mutable {
    if (!fault) {
      handle.finish(std::nullopt);
      return;
    }
    try {
      std::rethrow_exception(fault);
    } catch (const std::exception& failure) {
      handle.finish(std::string(failure.what()));
    } catch (...) {
      handle.finish(std::string("unknown exception"));
    }
  });
  return handle;
}

}  // namespace qw::runs
