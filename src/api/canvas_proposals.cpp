/*
 * Exposes canvas proposals over HTTP: viewing, applying, reverting, editing, rejecting and
 * recovering them. The rules live in the proposals functions; the handlers parse input, run one
 * such function as database work and turn its outcome into an answer. Apply and revert share
 * change_on_canvas, since they differ only in parser and operation. Results that are already JSON
 * leave through value_response, while recovery yields a run and builds its own answer. Where a
 * body is expected, it is parsed before any database work begins.
 */
#include "api/canvas_proposals.h"

#include <string>
#include <utility>

#include "api/operation_result.h"
#include "api/request_input.h"
#include "http/request_reading.h"
#include "proposals/canvas_proposal_apply.h"
#include "proposals/canvas_proposal_edit.h"
#include "proposals/canvas_proposal_recovery.h"
#include "proposals/canvas_proposal_revert.h"
#include "proposals/canvas_proposal_store.h"
#include "proposals/canvas_proposal_view.h"
#include "records/run_input.h"
#include "runs/current_run.h"

namespace qw::api {

namespace {

// The answer of work whose result is a built JSON value.
http::HandlerResult value_response(WorkResult<json::Value> result) {
  // A settled error becomes the handler's error, and a value is answered with status 200, so
  // callers need no status of their own.
  auto value = settle(std::move(result));
  if (!value) return std::unexpected(value.error());
  return record_response(200, *value);
}

using CanvasChange = std::expected<json::Value, error::ApiError> (*)(db::Connection&, std::string_view, std::int64_t,
                                                                     std::int64_t);

// Apply and revert: a body with both expected revisions, the outcome as the answer.
template <class Parse>
boost::asio::awaitable<http::HandlerResult> change_on_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request, Parse parse,
                                                             CanvasChange operation) {
  // Read first, because the request is also needed for the body and the id is later moved into the
  // lambda.
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, parse);
  // The reader's error already converts to a handler result, so it is returned as it stands,
  // without std::unexpected.
  if (!input) co_return std::move(input.error());
  // Only the two revisions are kept from the input. Both are 64-bit integers, so swapping them in
  // the call below would still compile: the proposal's revision goes first, the canvas's second.
  auto body = [id = std::move(id), revision = input->expected_revision,
               canvas_revision = input->expected_canvas_revision,
               operation](db::Connection& c) -> WorkResult<json::Value> {
    return from_operation(operation(c, id, revision, canvas_revision));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  co_return value_response(std::move(result));
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> get_canvas_proposal_handler(app::AppState state,
                                                                        db::BlockingExecutor blocking,
                                                                        http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<json::Value> {
    auto proposal = proposals::load_canvas_proposal(c, id);
    if (!proposal) return failed<json::Value>(std::move(proposal.error()));
    // The view is built inside the database work, so only finished JSON leaves it.
    return proposals::canvas_proposal_view(*proposal);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  co_return value_response(std::move(result));
}

boost::asio::awaitable<http::HandlerResult> apply_canvas_proposal_handler(app::AppState state,
                                                                          db::BlockingExecutor blocking,
                                                                          http::Request request) {
  // A plain return, as this function is not a coroutine: it hands back the awaitable of
  // change_on_canvas. That coroutine takes its parameters by value, so the moved state and request
  // live in its own frame after this function has returned. With reference parameters they would
  // dangle.
  return change_on_canvas(std::move(state), blocking, std::move(request), records::parse_apply_input_body,
                          proposals::apply_canvas_proposal);
}

boost::asio::awaitable<http::HandlerResult> revert_canvas_proposal_handler(app::AppState state,
                                                                           db::BlockingExecutor blocking,
                                                                           http::Request request) {
  return change_on_canvas(std::move(state), blocking, std::move(request), records::parse_revert_input_body,
                          proposals::revert_canvas_proposal);
}

boost::asio::awaitable<http::HandlerResult> edit_canvas_proposal_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_edit_input_body);
  if (!input) co_return std::move(input.error());
  // The lambda is mutable because it moves the whole input on to the edit. It is therefore good
  // for one call; a second would pass an input already moved from.
  auto body = [id = std::move(id), input = std::move(*input)](db::Connection& c) mutable -> WorkResult<json::Value> {
    return from_operation(proposals::edit_canvas_proposal(c, id, std::move(input)));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  co_return value_response(std::move(result));
}

boost::asio::awaitable<http::HandlerResult> reject_canvas_proposal_handler(app::AppState state,
                                                                           db::BlockingExecutor blocking,
                                                                           http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_reject_input_body);
  if (!input) co_return std::move(input.error());
  // Rejecting takes the proposal's revision alone, unlike apply and revert, which also pass the
  // canvas's.
  auto body = [id = std::move(id), revision = input->expected_revision](db::Connection& c) -> WorkResult<json::Value> {
    return from_operation(proposals::reject_canvas_proposal(c, id, revision));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  co_return value_response(std::move(result));
}

boost::asio::awaitable<http::HandlerResult> recover_canvas_proposal_handler(app::AppState state,
                                                                            db::BlockingExecutor blocking,
                                                                            http::Request request) {
  // Recovery needs no request body, so the id is its whole input. The result is a run and not a
  // JSON value, which is why value_response does not fit here.
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Run> {
    return from_operation(proposals::recover_canvas_proposal(c, id));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto run = settle(std::move(result));
  if (!run) co_return std::unexpected(run.error());
  // The repair is made on the run taken out of the result, after the database work has ended, so
  // it shapes the answer and is not written back here.
  co_return record_response(200, runs::repaired_for_output(std::move(*run)));
}

}  // namespace qw::api
