/*
 * Answers the text proposal routes through two shared coroutines, one for operations that take an
 * expected version from a JSON body, one for those that need only the id. The exported handlers
 * are not coroutines themselves: each passes a proposals:: function as a plain pointer and returns
 * the shared coroutine's awaitable. That coroutine runs the operation as database work through the
 * blocking executor, folds the two-level result with settle and writes the answer as JSON.
 */
#include "api/proposals.h"

#include <string>
#include <utility>

#include "api/operation_result.h"
#include "api/request_input.h"
#include "http/request_reading.h"
#include "json/convert.h"
#include "proposals/text_proposals.h"
#include "records/workspace_input.h"

namespace qw::api {

namespace {

using Change = proposals::TextProposalChange;
using ChangeOperation = std::expected<Change, error::ApiError> (*)(db::Connection&, std::string_view, std::int64_t);

json::Value change_to_value(const Change& change) {
  return json::Object{{"document", json::to_json_value(change.document)},
                      {"proposal", json::to_json_value(change.proposal)}};
}

// Apply and revert: the same body, the same answer.
boost::asio::awaitable<http::HandlerResult> change_text_proposal(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request, ChangeOperation operation) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_expected_version_body);
  // A body that cannot be read or parsed leaves here as a finished answer, without
  // std::unexpected, and no database work starts. Failures of the operation further down go out as
  // an ApiError instead.
  if (!input) co_return std::move(input.error());
  // The id, the version and the function pointer are captured by value, and operation gets a
  // string_view into the captured id, which stays valid for the whole call. The body is a local of
  // this coroutine, so it outlives the co_await below.
  auto body = [id = std::move(id), expected = input->expected_version,
               operation](db::Connection& c) -> WorkResult<Change> { return from_operation(operation(c, id, expected)); };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  // After settle one test is enough: a failure of the database work and a refusal by the operation
  // both arrive as changed.error().
  auto changed = settle(std::move(result));
  if (!changed) co_return std::unexpected(changed.error());
  co_return record_response(200, change_to_value(*changed));
}

using ProposalOperation = std::expected<records::Proposal, error::ApiError> (*)(db::Connection&, std::string_view);

// Read and reject: no body, the proposal record as the answer.
boost::asio::awaitable<http::HandlerResult> answer_proposal(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request, ProposalOperation operation) {
  auto body = [id = request.param("id").value, operation](db::Connection& c) -> WorkResult<records::Proposal> {
    return from_operation(operation(c, id));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto proposal = settle(std::move(result));
  if (!proposal) co_return std::unexpected(proposal.error());
  co_return record_response(200, *proposal);
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> get_text_proposal_handler(app::AppState state,
                                                                      db::BlockingExecutor blocking,
                                                                      http::Request request) {
  return answer_proposal(std::move(state), blocking, std::move(request), proposals::get_text_proposal);
}

boost::asio::awaitable<http::HandlerResult> apply_text_proposal_handler(app::AppState state,
                                                                        db::BlockingExecutor blocking,
                                                                        http::Request request) {
  return change_text_proposal(std::move(state), blocking, std::move(request), proposals::apply_text_proposal);
}

boost::asio::awaitable<http::HandlerResult> revert_text_proposal_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request) {
  return change_text_proposal(std::move(state), blocking, std::move(request), proposals::revert_text_proposal);
}

// No expected version is read on this route, unlike apply and revert, so one sent in the body has
// no effect.
boost::asio::awaitable<http::HandlerResult> reject_text_proposal_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request) {
  return answer_proposal(std::move(state), blocking, std::move(request), proposals::reject_text_proposal);
}

}  // namespace qw::api
