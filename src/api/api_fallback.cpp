/*
 * Fails at once with a not-found error, reading no request.
 */
#include "api/api_fallback.h"

namespace qw::api {

boost::asio::awaitable<http::HandlerResult> api_not_found() {
  co_return std::unexpected(error::api_error_not_found("API 路径"));
}

}  // namespace qw::api
