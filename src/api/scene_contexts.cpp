/*
 * Answers a scene request by parsing its JSON body, running the context build as blocking database
 * work and sending the resulting record back with 201. The workspace id is taken from the route
 * and handed on as it came.
 */
#include "api/scene_contexts.h"

#include <string>
#include <utility>

#include "api/request_input.h"
#include "context/scene_context.h"
#include "http/request_reading.h"
#include "records/scene_request.h"

namespace qw::api {

boost::asio::awaitable<http::HandlerResult> create_scene_context_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_scene_request_body);
  // The reader's refusal is returned as a finished answer, while later failures travel as
  // std::unexpected.
  if (!input) co_return std::move(input.error());
  // The blocking body reads its own copy: the configuration is not touched across threads.
  auto body = [workspace_id = std::move(workspace_id), input = std::move(*input),
               prompts = state.config->prompts](db::Connection& c) mutable -> WorkResult<records::Context> {
    // Moving the input out of the capture needs a mutable lambda and makes this body fit for one
    // run.
    return context::create_scene_context_blocking(c, prompts, workspace_id, std::move(input));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

}  // namespace qw::api
