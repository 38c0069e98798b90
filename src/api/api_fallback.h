#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/api_error_response.h"

namespace qw::api {

// The answer for every path under /api that no route matches, whatever the method:
// 404 "not_found" with the message "未找到API 路径".
boost::asio::awaitable<http::HandlerResult> api_not_found();

}  // namespace qw::api
