/*
 * Awaits provider::list_models and sends its value with status 200, or passes its error on
 * unchanged.
 */
#include "api/models.h"

#include "provider/model_list.h"

namespace qw::api {

boost::asio::awaitable<http::HandlerResult> get_models(app::AppState state) {
  auto reply = co_await provider::list_models(std::move(state));
  if (!reply) co_return std::unexpected(reply.error());
  co_return http::json_response(200, *reply);
}

}  // namespace qw::api
