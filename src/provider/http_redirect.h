#pragma once

#include <expected>
#include <optional>
#include <string>

#include "provider/client_error.h"
#include "provider/http_client.h"

// The URL and redirect rules of the HTTP client. Internal to the client; kept apart so the rules
// can be checked without a server for every scheme.
namespace qw::provider::detail {

// An http or https URL as libcurl normalises it, with the parts that make its origin.
struct ParsedUrl {
  std::string url;
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's default when the URL names none

  bool same_origin(const ParsedUrl& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};

// `text` parsed on its own, or resolved against `base` when given (a Location may be relative);
// none unless it is an http or https URL with a host.
std::optional<ParsedUrl> parse_http_url(const std::string& text, const std::string* base = nullptr);

bool is_redirect_status(long status);

// Turns `request` into the one to send to `location` after a redirect status from `current`:
// another origin loses the sensitive headers; 301 and 302 turn a POST into a GET, 303 everything
// but HEAD, dropping the body and its Content-Type. A location that is no http or https URL, or a
// step from https down to http, gives "error following redirect for url (current)".
std::expected<ParsedUrl, ClientError> follow_redirect(HttpRequest& request, const ParsedUrl& current, long status,
                                                      const std::string& location);

}  // namespace qw::provider::detail
