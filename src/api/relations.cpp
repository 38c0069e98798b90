/*
 * Serves the relation routes with one coroutine each, all on the same course: take the id from the
 * path, read the JSON body where there is one, run a single relations:: or db:: call as database
 * work, settle its result and answer. Creation and review also test their input before that work
 * starts, so a refused claim or review costs no database access. Rules that depend on stored state
 * are left to the called functions.
 */
#include "api/relations.h"

#include <string>
#include <utility>

#include "api/operation_result.h"
#include "api/request_input.h"
#include "db/relation_statements.h"
#include "http/request_reading.h"
#include "records/research_input.h"
#include "relations/claim_review.h"
#include "relations/claim_rules.h"
#include "relations/relation_writes.h"

namespace qw::api {

boost::asio::awaitable<http::HandlerResult> add_relation(app::AppState state, db::BlockingExecutor blocking,
                                                         http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_relation_input_body);
  if (!input) co_return std::move(input.error());
  // A relation without a claim skips this test. It has to come before input is moved into the body
  // below, because input->claim cannot be relied on after that.
  if (input->claim) {
    if (auto normalized = relations::normalize_new_claim(*input->claim); !normalized) {
      co_return std::unexpected(normalized.error());
    }
  }
  auto body = [workspace_id = std::move(workspace_id),
               input = std::move(*input)](db::Connection& c) mutable -> WorkResult<records::Relation> {
    // Moving input out of the capture is why the lambda is mutable. It also makes the body good
    // for one call only: a second call would pass on a moved-from input.
    return from_operation(relations::create_relation(c, workspace_id, std::move(input)));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> read_relation(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Relation> {
    auto relation = db::get_relation(c, id);
    // get_relation is called directly, not through from_operation, so its error is wrapped with
    // failed here.
    if (!relation) return failed<records::Relation>(relation.error());
    return std::move(*relation);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto relation = settle(std::move(result));
  if (!relation) co_return std::unexpected(relation.error());
  co_return record_response(200, *relation);
}

boost::asio::awaitable<http::HandlerResult> update_relation(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_relation_input_body);
  if (!input) co_return std::move(input.error());
  // Unlike creation, no claim test runs before the database work; the claim goes as sent to
  // apply_relation_update, which can compare it with the stored relation through c.
  auto body = [id = std::move(id), input = std::move(*input)](db::Connection& c) mutable -> WorkResult<records::Relation> {
    return from_operation(relations::apply_relation_update(c, id, std::move(input)));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto updated = settle(std::move(result));
  if (!updated) co_return std::unexpected(updated.error());
  co_return record_response(200, *updated);
}

boost::asio::awaitable<http::HandlerResult> delete_relation(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request) {
  // There is no record to hand back, so the work yields void and success is just the absence of an
  // error.
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<void> {
    return from_operation(relations::remove_relation(c, id));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto deleted = settle(std::move(result));
  if (!deleted) co_return std::unexpected(deleted.error());
  co_return http::empty_response(204);
}

boost::asio::awaitable<http::HandlerResult> review_relation_claim(app::AppState state, db::BlockingExecutor blocking,
                                                                  http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_review_input_body);
  if (!input) co_return std::move(input.error());
  // Besides refusing bad input, the check yields the status to record, so record_claim_review gets
  // that result alongside the input. It runs while input is still whole, before the capture moves
  // it.
  auto recorded = relations::check_review_input(*input);
  if (!recorded) co_return std::unexpected(recorded.error());
  auto body = [id = std::move(id), input = std::move(*input),
               status = *recorded](db::Connection& c) -> WorkResult<records::Relation> {
    return from_operation(relations::record_claim_review(c, id, input, status));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto reviewed = settle(std::move(result));
  if (!reviewed) co_return std::unexpected(reviewed.error());
  co_return record_response(200, *reviewed);
}

}  // namespace qw::api
