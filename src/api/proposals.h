#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The text proposal routes. Apply and revert answer {"document", "proposal"}, both records with
// sorted keys; read and reject answer the proposal record.
namespace qw::api {

// GET /proposals/{id}: 200, the proposal whatever its status; 404.
boost::asio::awaitable<http::HandlerResult> get_text_proposal_handler(app::AppState state,
                                                                      db::BlockingExecutor blocking,
                                                                      http::Request request);
// POST /proposals/{id}/apply with an ExpectedVersion: failures as proposals::apply_text_proposal.
boost::asio::awaitable<http::HandlerResult> apply_text_proposal_handler(app::AppState state,
                                                                        db::BlockingExecutor blocking,
                                                                        http::Request request);
// POST /proposals/{id}/revert with an ExpectedVersion: failures as proposals::revert_text_proposal.
boost::asio::awaitable<http::HandlerResult> revert_text_proposal_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request);
// POST /proposals/{id}/reject: failures as proposals::reject_text_proposal.
boost::asio::awaitable<http::HandlerResult> reject_text_proposal_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request);

}  // namespace qw::api
