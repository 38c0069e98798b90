#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The canvas proposal routes and the recovery of a canvas run's proposal. Read, edit and reject
// answer the proposal's view; apply and revert its outcome (both with sorted keys); the checks
// and their order are those of the operations in src/proposals.
namespace qw::api {

// GET /canvas-proposals/{id}
boost::asio::awaitable<http::HandlerResult> get_canvas_proposal_handler(app::AppState state,
                                                                        db::BlockingExecutor blocking,
                                                                        http::Request request);
// POST /canvas-proposals/{id}/apply with an ApplyInput (its editor state is not used).
boost::asio::awaitable<http::HandlerResult> apply_canvas_proposal_handler(app::AppState state,
                                                                          db::BlockingExecutor blocking,
                                                                          http::Request request);
// POST /canvas-proposals/{id}/revert with a RevertInput.
boost::asio::awaitable<http::HandlerResult> revert_canvas_proposal_handler(app::AppState state,
                                                                           db::BlockingExecutor blocking,
                                                                           http::Request request);
// PATCH /canvas-proposals/{id} with an EditInput.
boost::asio::awaitable<http::HandlerResult> edit_canvas_proposal_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request);
// POST /canvas-proposals/{id}/reject with a RejectInput.
boost::asio::awaitable<http::HandlerResult> reject_canvas_proposal_handler(app::AppState state,
                                                                           db::BlockingExecutor blocking,
                                                                           http::Request request);
// POST /runs/{id}/recover-canvas-proposal: 200, the run in declaration order, its answer repaired
// for output when it succeeded with a canvas proposal.
boost::asio::awaitable<http::HandlerResult> recover_canvas_proposal_handler(app::AppState state,
                                                                            db::BlockingExecutor blocking,
                                                                            http::Request request);

}  // namespace qw::api
