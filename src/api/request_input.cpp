/*
 * Turns a refused JSON input into a text response carrying the refusal's status, text and content
 * type.
 */
#include "api/request_input.h"

namespace qw::api {

http::Response refusal_response(const json::Refusal& refusal) {
  http::Response response = http::text_response(static_cast<std::uint16_t>(refusal.status), refusal.text);
  response.headers.set("content-type", std::string(json::kRefusalContentType));
  return response;
}

}  // namespace qw::api
