#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qw::http {

enum class Version { http_1_0, http_1_1, http_2 };

// Header fields in arrival order. Names compare without regard to ASCII case; values are bytes.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  void add(std::string name, std::string value);
  // Replaces every field of that name by one field.
  void set(std::string name, std::string value);
  void remove(std::string_view name);
  // The first value of the name, if any.
  std::optional<std::string_view> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

bool iequals(std::string_view a, std::string_view b);
// Without leading and trailing spaces and tabs (the optional white space of header values).
std::string_view trim_spaces(std::string_view text);

// What became of the request body while the server collected it.
enum class BodyState {
  complete,    // `body` holds all of it
  over_limit,  // the body was larger than the route's limit; `body` holds no usable bytes
  failed,      // the transport failed; `body_error` holds its message
};

// One path parameter as the router matched it, percent-decoded.
struct PathParam {
  std::string name;
  std::string value;
  std::int64_t number = 0;  // parsed value of an i64 parameter
};

struct Request {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // as sent: the path and an optional "?" query
  Version version = Version::http_1_1;
  Headers headers;
  // HTTP/2's ":authority" when the request carried one. It also stands as "host" when the request
  // had no such field.
  std::string authority;
  std::string body;
  BodyState body_state = BodyState::complete;
  std::string body_error;
  std::vector<PathParam> params;  // filled by the router

  // The target up to "?" (the path of an absolute-form target).
  std::string_view path() const;
  // The text after the first "?", or none.
  std::optional<std::string_view> query() const;
  // The parameter of that name. REQUIRES: the matched route declares it.
  const PathParam& param(std::string_view name) const;
};

// A response body produced piece by piece (files, event streams). The server asks for the next
// piece only after the previous one was handed to the transport.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The next piece, or none at the end. An empty piece is allowed and sends nothing.
  virtual boost::asio::awaitable<std::optional<std::string>> next() = 0;
};

struct Response {
  std::uint16_t status = 200;
  Headers headers;
  std::string body;
  // When set, the body comes from here instead of `body`. Without a Content-Length header the
  // server frames it as chunks (HTTP/1.1) or as DATA frames (HTTP/2).
  std::shared_ptr<BodySource> stream;
};

// An empty body with "content-length: 0" added by the server.
Response empty_response(std::uint16_t status);
// A "text/plain; charset=utf-8" body: the framework's own refusals.
Response text_response(std::uint16_t status, std::string text);

// The reason phrase of a status ("Internal Server Error"), or "" for unknown codes.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace qw::http
