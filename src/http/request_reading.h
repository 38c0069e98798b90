#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>

#include "http/message.h"
#include "json/refusal.h"
#include "json/request_body.h"

namespace qw::http {

// The framework's plain-text refusal as a response (Content-Type "text/plain; charset=utf-8"),
// recorded at trace level with its status, text and kind ("body", "query" or "path").
Response refusal_response(const json::Refusal& refusal, std::string_view kind);

template <class Parse>
using BodyRecord =
    typename std::invoke_result_t<Parse&, std::optional<std::string_view>, std::string_view>::value_type;

// The request's body read by `parse` (a body reader of the records: the Content-Type value and the
// body bytes, giving the record or a refusal), or the refusal as a response. A body the server
// could not collect is refused after the content-type check, as the reader itself orders them: 415
// first, then 413 over the route's limit or 400 for a transport failure.
template <class Parse>
std::expected<BodyRecord<Parse>, Response> read_json_body(const Request& request, Parse&& parse) {
  std::optional<std::string_view> content_type = request.headers.get("content-type");
  if (request.body_state != BodyState::complete) {
    if (!content_type || !json::is_json_content_type(*content_type)) {
      return std::unexpected(refusal_response(json::content_type_refusal(), "body"));
    }
    return std::unexpected(refusal_response(request.body_state == BodyState::over_limit
                                                ? json::body_too_large_refusal()
                                                : json::body_buffer_refusal(request.body_error),
                                            "body"));
  }
  auto record = parse(content_type, std::string_view(request.body));
  if (!record) return std::unexpected(refusal_response(record.error(), "body"));
  return std::move(*record);
}

template <class Parse>
using QueryRecord = typename std::invoke_result_t<Parse&, std::optional<std::string_view>>::value_type;

// The request's query string read by `parse` (a query reader of the records), or its refusal.
template <class Parse>
std::expected<QueryRecord<Parse>, Response> read_query(const Request& request, Parse&& parse) {
  auto record = parse(request.query());
  if (!record) return std::unexpected(refusal_response(record.error(), "query"));
  return std::move(*record);
}

}  // namespace qw::http
