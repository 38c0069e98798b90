/*
 * Implements the in-memory side of HTTP messages: header fields in a flat list, request-target
 * splitting, and small response builders. Header lookup goes through iequals, so add, set, remove
 * and get agree on when two names match. Much of it returns string views rather than copies, so
 * those results are usable only while the header field, request target or input text behind them
 * stays unchanged.
 */
#include "http/message.h"

#include <algorithm>
#include <cassert>

namespace qw::http {

namespace {

// Maps A to Z only and ignores the locale, so bytes outside ASCII must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // Equal lengths are what keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void Headers::add(std::string name, std::string value) {
  // One allocation for the few fields of a usual message instead of one per doubling.
  if (fields_.capacity() == 0) fields_.reserve(8);
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  // Must come before add, which would otherwise have its new field erased too, and before name is
  // moved from. The replacement therefore lands at the end of the list, not in the old position.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return iequals(f.first, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (iequals(f.first, name)) return f.second;
  }
  return std::nullopt;
}

std::string_view Request::path() const {
  std::string_view t = target;
  // Absolute form "http://host/path": the path starts at the first "/" after the authority.
  if (auto scheme = t.find("://"); scheme != std::string_view::npos && !t.starts_with("/")) {
    auto slash = t.find('/', scheme + 3);
    t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
  }
  // Without a "?", find gives npos and substr keeps the whole text.
  return t.substr(0, t.find('?'));
}

std::optional<std::string_view> Request::query() const {
  std::string_view t = target;
  auto mark = t.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  // "/a?" gives a present but empty query, while "/a" gives none.
  return t.substr(mark + 1);
}

const PathParam& Request::param(std::string_view name) const {
  auto it = std::find_if(params.begin(), params.end(),
                         [&](const PathParam& p) { return p.name == name; });
  assert(it != params.end());
  return *it;
}

Response empty_response(std::uint16_t status) {
  Response r;
  r.status = status;
  return r;
}

Response text_response(std::uint16_t status, std::string text) {
  Response r;
  r.status = status;
  r.headers.add("content-type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // The view is empty but still valid, as every result here refers to a string literal.
    default: return "";
  }
}

}  // namespace qw::http
