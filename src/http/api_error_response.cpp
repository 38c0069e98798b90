/*
 * Turns JSON values and API errors into HTTP responses; the three functions form a chain that ends
 * in json_text_response, where status, content type and body are set.
 */
#include "http/api_error_response.h"

#include "json/writer.h"

namespace qw::http {

Response json_response(std::uint16_t status, const json::Value& value) {
  return json_text_response(status, json::to_json_text(value));
}

Response json_text_response(std::uint16_t status, std::string text) {
  Response r;
  r.status = status;
  r.headers.add("content-type", "application/json");
  r.body = std::move(text);
  return r;
}

Response api_error_into_response(const error::ApiError& error) {
  return json_response(error.status, error::api_error_body(error));
}

}  // namespace qw::http
