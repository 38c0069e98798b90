/*
 * Answers reads of runs by laying live state over stored rows: the registry's copy wins while a
 * run has an entry, and the database serves the rest. Both paths end in repaired_for_output, which
 * works on a copy, so neither the registry nor the row takes the repaired text.
 */
#include "runs/current_run.h"

#include <utility>

#include "db/run_statements.h"
#include "db/work_outcome.h"
#include "db/workspace_statements.h"
#include "math_text/math_backslashes.h"
#include "runs/live_run_registry.h"
#include "runs/run_rows.h"

namespace qw::runs {

records::Run repaired_for_output(records::Run run) {
  if (run.status != records::RunStatus::succeeded || !run.canvas_proposal_id) return run;
  // An empty result leaves the answer as it was.
  if (auto repaired = math_text::normalize_math_backslashes(run.answer)) run.answer = std::move(*repaired);
  return run;
}

boost::asio::awaitable<std::expected<records::Run, error::ApiError>> current_run(app::AppState state,
                                                                                 db::BlockingExecutor blocking,
                                                                                 std::string run_id) {
  if (auto live = state.runs->current_run(run_id)) co_return repaired_for_output(std::move(*live));
  auto stored = co_await get_run_blocking(std::move(state), blocking, std::move(run_id));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return repaired_for_output(std::move(*stored));
}

boost::asio::awaitable<std::expected<std::vector<records::Run>, error::ApiError>> list_current_runs(
    app::AppState state, db::BlockingExecutor blocking, std::string workspace_id) {
  auto body = [workspace_id = std::move(workspace_id)](db::Connection& c) -> db::WorkResult<std::vector<records::Run>> {
    // Looked up first so that an unknown workspace ends in its own error instead of a run list.
    if (auto workspace = db::get_workspace(c, workspace_id); !workspace) {
      return db::failed<std::vector<records::Run>>(workspace.error());
    }
    auto listed = db::list_runs(c, workspace_id);
    if (!listed) return db::failed<std::vector<records::Run>>(listed.error());
    return std::move(*listed);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto listed = db::settle(std::move(result));
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  // Substitution comes before the repair: a live copy may already be succeeded with its canvas
  // proposal set, since the run task publishes the final state before it removes the entry, and
  // such a copy would otherwise go out unrepaired.
  state.runs->substitute_live(*listed);
  for (records::Run& run : *listed) run = repaired_for_output(std::move(run));
  co_return std::move(*listed);
}

}  // namespace qw::runs
