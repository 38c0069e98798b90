/*
 * Decides from the headers alone whether a request may pass, by two independent tests of which the
 * first to fail gives the refusal. An Origin, when present, must be in the configured list. When
 * the configured host is a loopback one, the host names the request carries must be local too.
 */
#include "main/origin_guard.h"

#include <algorithm>

namespace qw::main {

namespace {

constexpr std::string_view kForbiddenMessage = "此页面来源未获本地服务授权";

bool is_text(std::string_view value) {
  // The cast matters where char is signed: a byte such as 0xE6 would otherwise be negative.
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

bool is_localhost_name(std::string_view name) { return http::iequals(name, "localhost"); }

// The configured host as written: "localhost", any 127.x.x.x address, or ::1 with or without
// brackets.
bool is_loopback_host(std::string_view host) {
  if (is_localhost_name(host) || host == "::1" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// "localhost", "127.0.0.1" or "[::1]", each optionally followed by ":" and a port.
bool is_local_host_header(std::string_view value) {
  std::string_view name = value;
  // An IPv6 address holds colons itself, so the port is looked for after the bracket: "[::1]:8080"
  // gives the name "[::1]" and leaves ":8080".
  if (value.starts_with('[')) {
    auto close = value.find(']');
    if (close == std::string_view::npos) return false;
    name = value.substr(0, close + 1);
    value.remove_prefix(close + 1);
  } else {
    auto colon = value.find(':');
    // Without a colon the whole value is the name and nothing remains. A bare "::1" gives an empty
    // name and is refused.
    name = value.substr(0, colon);
    value.remove_prefix(name.size());
  }
  if (!value.empty()) {
    if (value.front() != ':') return false;
    std::string_view port = value.substr(1);
    // One to five digits, so "localhost:" is refused; the number is not compared with the
    // configured port.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return is_localhost_name(name) || name == "127.0.0.1" || name == "[::1]";
}

}  // namespace

std::optional<error::ApiError> check_origin(const app::Config& config, const http::Request& request) {
  if (auto origin = request.headers.get("origin")) {
    // Checked before the list, so a malformed value gets the invalid-input answer and not the 403.
    if (!is_text(*origin)) return error::api_error_invalid_input("Origin 请求头无效");
    const auto& allowed = config.allowed_origins;
    if (std::find(allowed.begin(), allowed.end(), *origin) == allowed.end()) {
      return error::api_error_new(403, "origin_forbidden", kForbiddenMessage);
    }
  }
  if (is_loopback_host(config.host)) {
    // HTTP/2 may name the host twice; either one naming another host is refused.
    auto host = request.headers.get("host");
    // An absent Host is not foreign, and neither is an empty authority below.
    bool foreign_host = host && !is_local_host_header(*host);
    bool foreign_authority = !request.authority.empty() && !is_local_host_header(request.authority);
    if (foreign_host || foreign_authority) {
      return error::api_error_new(403, "origin_forbidden", kForbiddenMessage);
    }
  }
  return std::nullopt;
}

}  // namespace qw::main
