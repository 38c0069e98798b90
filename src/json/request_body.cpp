/*
 * Decides whether a Content-Type value names JSON, and words the refusals given when a body cannot
 * be taken. The check splits the value at its first slash, reads the subtype as far as token
 * characters go and passes the remainder on as parameters, which must be well formed although
 * their meaning is ignored. No state is kept between calls. The header's read_json_body runs the
 * check before it parses, so a wrong type is answered with 415 even if the body is malformed as
 * well.
 */
#include "json/request_body.h"

#include <cctype>

namespace qw::json {

namespace {

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "name=value" pairs after ";", values being tokens or quoted strings.
bool valid_parameters(std::string_view rest) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  };
  for (;;) {
    skip_space();
    if (i == rest.size()) return true;
    if (rest[i] != ';') return false;
    ++i;
    skip_space();
    // A ";" with nothing after it is accepted, so "application/json;" passes.
    if (i == rest.size()) return true;
    std::size_t name_start = i;
    while (i < rest.size() && is_token_char(static_cast<unsigned char>(rest[i]))) ++i;
    if (i == name_start || i == rest.size() || rest[i] != '=') return false;
    ++i;
    if (i < rest.size() && rest[i] == '"') {
      ++i;
      while (i < rest.size() && rest[i] != '"') {
        // A backslash takes the next byte with it, so \" does not close the string. As the last
        // byte it pushes i to size + 1, hence the >= in the test below.
        if (rest[i] == '\\') ++i;
        ++i;
      }
      if (i >= rest.size()) return false;
      ++i;
    } else {
      std::size_t value_start = i;
      while (i < rest.size() && is_token_char(static_cast<unsigned char>(rest[i]))) ++i;
      if (i == value_start) return false;
    }
  }
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = value.substr(0, slash);
  std::size_t end = slash + 1;
  while (end < value.size() && is_token_char(static_cast<unsigned char>(value[end]))) ++end;
  // For "application/json; charset=utf-8" the subtype is "json" and "; charset=utf-8" goes to
  // valid_parameters.
  std::string_view subtype = value.substr(slash + 1, end - slash - 1);
  if (type.empty() || subtype.empty()) return false;
  for (unsigned char c : type) {
    if (!is_token_char(c)) return false;
  }
  if (!valid_parameters(value.substr(end))) return false;
  if (!iequals(type, "application")) return false;
  if (iequals(subtype, "json")) return true;
  // The last plus counts: "a+b+json" ends in "json" and is accepted, while "json+xml" ends in
  // "xml" and is not.
  std::size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && iequals(subtype.substr(plus + 1), "json");
}

Refusal content_type_refusal() { return {415, "Expected request with `Content-Type: application/json`"}; }

Refusal body_too_large_refusal() { return {413, "Failed to buffer the request body: length limit exceeded"}; }

Refusal body_buffer_refusal(std::string_view transport_message) {
  return {400, "Failed to buffer the request body: " + std::string(transport_message)};
}

Refusal json_body_refusal(const BodyError& error) {
  if (error.error.error_class == ErrorClass::data) {
    return {422, "Failed to deserialize the JSON body into the target type: " + error.text()};
  }
  return {400, "Failed to parse the request body as JSON: " + error.text()};
}

}  // namespace qw::json
