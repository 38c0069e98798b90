#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "json/convert.h"
#include "json/refusal.h"

// Request bodies as the HTTP layer hands them over: the Content-Type header value (if any) and the
// whole body, already collected under the route's size limit.
namespace qw::json {

// application/json or application/<anything>+json, letter case ignored, parameters ignored; the
// value must be visible ASCII (tab allowed).
bool is_json_content_type(std::string_view header_value);

// 415 "Expected request with `Content-Type: application/json`".
Refusal content_type_refusal();
// 413: the body outgrew the route's limit while it was collected.
Refusal body_too_large_refusal();
// 400: collecting the body failed for another reason; the transport's own message.
Refusal body_buffer_refusal(std::string_view transport_message);
// 400 for a syntax failure, 422 for a data failure, with the path and the reader's text.
Refusal json_body_refusal(const BodyError& error);

// The record, or the refusal. Nothing is kept of a body that fails. `max_nesting` arrays and
// objects may be open at once.
template <class T>
std::expected<T, Refusal> read_json_body(std::optional<std::string_view> content_type, std::string_view body,
                                         int max_nesting = kInputNesting) {
  if (!content_type || !is_json_content_type(*content_type)) return std::unexpected(content_type_refusal());
  auto value = from_request_body<T>(body, max_nesting);
  if (!value) return std::unexpected(json_body_refusal(value.error()));
  return std::move(*value);
}

}  // namespace qw::json
