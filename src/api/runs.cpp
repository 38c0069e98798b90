/*
 * Maps the run routes onto the runs:: functions, which get the state and the blocking executor and
 * do the loading and starting themselves; no database work is written here. Each handler awaits
 * one such call and turns its result into a JSON record, an ApiError or an event stream.
 * Cancelling tries the live run registry first and goes to runs::current_run only when that has no
 * entry.
 */
#include "api/runs.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "api/request_input.h"
#include "http/event_stream.h"
#include "http/request_reading.h"
#include "records/run_input.h"
#include "runs/current_run.h"
#include "runs/live_run_registry.h"
#include "runs/run_events.h"
#include "runs/run_start.h"

namespace qw::api {
namespace {

constexpr std::chrono::seconds kEventKeepAlive{15};

}  // namespace

boost::asio::awaitable<http::HandlerResult> create_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_run_input_body);
  if (!input) co_return std::move(input.error());
  // The answer is 202 because start_run returns before the run is finished; the caller follows it
  // through the read or events route.
  auto run = co_await runs::start_run(std::move(state), blocking, std::move(workspace_id), std::move(*input));
  if (!run) co_return std::unexpected(std::move(run.error()));
  co_return record_response(202, *run);
}

boost::asio::awaitable<http::HandlerResult> get_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request) {
  auto run = co_await runs::current_run(std::move(state), blocking, request.param("id").value);
  if (!run) co_return std::unexpected(std::move(run.error()));
  co_return record_response(200, *run);
}

boost::asio::awaitable<http::HandlerResult> list_runs_handler(app::AppState state, db::BlockingExecutor blocking,
                                                              http::Request request) {
  auto listed = co_await runs::list_current_runs(std::move(state), blocking, request.param("id").value);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  co_return record_response(200, *listed);
}

boost::asio::awaitable<http::HandlerResult> cancel_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request) {
  std::string run_id = request.param("id").value;
  // The registry must be asked before state is moved into current_run below, and run_id is passed
  // unmoved since the fallback still needs it. A run that has already left the registry is
  // therefore answered in its present state, not as an error.
  if (auto live = state.runs->cancel(run_id)) co_return record_response(200, *live);
  auto run = co_await runs::current_run(std::move(state), blocking, std::move(run_id));
  if (!run) co_return std::unexpected(std::move(run.error()));
  co_return record_response(200, *run);
}

boost::asio::awaitable<http::HandlerResult> run_events_handler(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request) {
  // The feed is opened before any response exists, so an unknown id can still be answered as an
  // ordinary error; once an event stream has begun, its status can no longer change.
  auto feed = co_await runs::open_run_events(std::move(state), blocking, request.param("id").value);
  if (!feed) co_return std::unexpected(std::move(feed.error()));
  // The feed is moved into the response, since the streaming goes on after this coroutine has
  // returned.
  co_return http::event_stream_response(std::move(*feed), kEventKeepAlive);
}

}  // namespace qw::api
