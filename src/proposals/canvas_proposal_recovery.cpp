/*
 * Rescues a failed canvas run whose model output was complete by running the generation step on it
 * again and marking it succeeded. What generation writes and the run's new status share one
 * transaction, so neither is kept without the other.
 */
#include "proposals/canvas_proposal_recovery.h"

#include <array>
#include <string>
#include <utility>

#include "db/context_statements.h"
#include "db/run_statements.h"
#include "db/transaction.h"
#include "proposals/canvas_generation.h"
#include "proposals/storage_result.h"
#include "util/time.h"

namespace qw::proposals {

namespace {

constexpr std::string_view kNotRecoverable = "恢复提案需要已完成模型输出的失败画布运行";
// The finish reasons by which the two model-service protocols mark a completed output.
constexpr std::array<std::string_view, 4> kCompletedReasons = {"stop", "tool_calls", "end_turn", "tool_use"};

// Missing usage, a missing key and a value that is not a string all count as unfinished. The match
// is exact, so "stop" passes while "length" or "Stop" does not.
bool finished_its_output(const records::Run& run) {
  if (!run.usage) return false;
  const json::Value* reason = run.usage->find("finish_reason");
  if (reason == nullptr || !reason->is_string()) return false;
  for (std::string_view completed : kCompletedReasons) {
    if (reason->as_string() == completed) return true;
  }
  return false;
}

}  // namespace

std::expected<records::Run, error::ApiError> recover_canvas_proposal(db::Connection& c, std::string_view run_id) {
  auto transaction = from_storage(db::Transaction::begin(c));
  if (!transaction) return std::unexpected(transaction.error());
  auto run = from_storage(db::get_run(c, run_id));
  if (!run) return std::unexpected(run.error());
  // Answered before the context is loaded and the status is tested, so a repeated call succeeds
  // even though the run is no longer failed.
  if (run->canvas_proposal_id) return std::move(*run);
  auto context = from_storage(db::get_context(c, run->context_id));
  if (!context) return std::unexpected(context.error());
  bool recoverable = run->status == records::RunStatus::failed && finished_its_output(*run) &&
                     context->mode == records::ContextMode::canvas;
  if (!recoverable) return std::unexpected(error::api_error_invalid_input(kNotRecoverable));
  // Works on the same connection inside the open transaction; if it fails, the return skips both
  // the status change and the commit.
  if (auto generated = materialize_canvas_output(c, *context, *run); !generated) {
    return std::unexpected(generated.error());
  }
  run->status = records::RunStatus::succeeded;
  // The recorded error belongs to the failed status, so it is cleared in the same update.
  run->error.reset();
  run->updated_at = util::now_rfc3339();
  if (auto updated = from_storage(db::update_run(c, *run)); !updated) return std::unexpected(updated.error());
  if (auto committed = from_storage(transaction->commit()); !committed) return std::unexpected(committed.error());
  return std::move(*run);
}

}  // namespace qw::proposals
