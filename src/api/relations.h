#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The relation routes: relations between documents, anchors and frozen canvas objects of one
// workspace, with an optional research claim. A claim moves past "candidate" only through the
// review route; every other route keeps the state it finds.
namespace qw::api {

// POST /workspaces/{id}/relations with a RelationInput: 201, the new relation. A claim past
// candidate is refused before any storage access.
boost::asio::awaitable<http::HandlerResult> add_relation(app::AppState state, db::BlockingExecutor blocking,
                                                         http::Request request);
// GET /relations/{id}: 200, the relation with its claim's review_required recomputed; 404.
boost::asio::awaitable<http::HandlerResult> read_relation(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request);
// PATCH /relations/{id} with a RelationInput: 200, the relation as written; 409 "version_conflict"
// for a stale or (once reviewed) missing expected_claim_revision.
boost::asio::awaitable<http::HandlerResult> update_relation(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);
// DELETE /relations/{id}: 204 with no body; 404.
boost::asio::awaitable<http::HandlerResult> delete_relation(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);
// POST /relations/{id}/review with a ReviewInput: 200, the relation with the review appended. The
// confirmation and evidence rules are checked before any storage access; 409
// "claim_version_conflict" for a stale expected_claim_revision.
boost::asio::awaitable<http::HandlerResult> review_relation_claim(app::AppState state, db::BlockingExecutor blocking,
                                                                  http::Request request);

}  // namespace qw::api
