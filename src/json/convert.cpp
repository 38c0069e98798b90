/*
 * Plain functions over the text reading templates for Value and Content, and the text of a request
 * body failure.
 */
#include "json/convert.h"

namespace qw::json {

std::expected<Content, JsonError> buffered_from_json_text(std::string_view bytes) {
  return from_json_text<Content>(bytes);
}

std::expected<Value, JsonError> value_from_json_text(std::string_view bytes) { return from_json_text<Value>(bytes); }

std::expected<Value, JsonError> stored_value_from_json_text(std::string_view bytes, Utf8Input input) {
  return from_stored_json_text<Value>(bytes, input);
}

// With the path `content.blocks[0]` and the message `m` the result is `content.blocks[0]: m`; a
// path of unknown steps alone is dropped.
std::string format_failure_text(const JsonPath& path, std::string_view message) {
  if (!path.shown()) return std::string(message);
  return path.text() + ": " + std::string(message);
}

std::string BodyError::text() const { return format_failure_text(path, error.text()); }

}  // namespace qw::json
