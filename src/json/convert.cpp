#include "json/convert.h"

namespace qw::json {

std::expected<Content, JsonError> buffered_from_json_text(std::string_view bytes) {
  return from_json_text<Content>(bytes);
}

std::expected<Value, JsonError> value_from_json_text(std::string_view bytes) {
  return from_json_text<Value>(bytes);
}

std::string BodyError::text() const {
  if (!path.shown()) return error.text();
  return path.text() + ": " + error.text();
}

}  // namespace qw::json
