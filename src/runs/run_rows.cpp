/*
 * Reads and writes a run's row from coroutines: each function wraps one statement in a closure,
 * awaits it on the blocking executor and turns a storage error into an API error.
 */
#include "runs/run_rows.h"

#include <utility>

#include "db/run_statements.h"
#include "db/storage_api_error.h"

namespace qw::runs {

boost::asio::awaitable<std::expected<records::Run, error::ApiError>> get_run_blocking(app::AppState state,
                                                                                      db::BlockingExecutor blocking,
                                                                                      std::string run_id) {
  // The closure owns the id, so the statement does not depend on this coroutine's parameters.
  auto body = [run_id = std::move(run_id)](db::Connection& c) { return db::get_run(c, run_id); };
  auto stored = co_await db::run_database_work(*state.db, blocking, body);
  if (!stored) co_return std::unexpected(db::api_error_from_sqlite(stored.error()));
  co_return std::move(*stored);
}

boost::asio::awaitable<std::expected<void, error::ApiError>> update_run_blocking(app::AppState state,
                                                                                 db::BlockingExecutor blocking,
                                                                                 records::Run run) {
  // Works on the record moved in here, so changes the caller makes to its own copy while waiting
  // do not reach the row.
  auto body = [run = std::move(run)](db::Connection& c) { return db::update_run(c, run); };
  auto updated = co_await db::run_database_work(*state.db, blocking, body);
  if (!updated) co_return std::unexpected(db::api_error_from_sqlite(updated.error()));
  co_return std::expected<void, error::ApiError>{};
}

}  // namespace qw::runs
