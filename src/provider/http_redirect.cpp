/*
 * Parses URLs with libcurl's URL API and rewrites a request for its next hop. parse_http_url
 * yields a normalised URL with the parts an origin comparison needs, and follow_redirect uses it
 * to resolve a location against the current URL. The request is edited in place, so headers
 * stripped at one hop stay gone at later ones. A refused hop returns before any edit.
 */
#include "provider/http_redirect.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace qw::provider::detail {

namespace {

// Gives an empty string when the part is absent or the lookup fails; libcurl allocates the text,
// so it is copied and then freed with curl_free.
std::string url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

void apply_redirect_method(HttpRequest& request, long status) {
  // A PUT answered with 302 keeps its method and body, while a POST becomes a GET without one; 307
  // and 308 match neither case.
  bool to_get = (status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST");
  if (!to_get) return;
  request.method = "GET";
  request.body.reset();
  std::erase_if(request.headers, [](const HttpHeader& h) {
    return equals_ignoring_case(h.name, "content-type") || equals_ignoring_case(h.name, "content-length");
  });
}

}  // namespace

std::optional<ParsedUrl> parse_http_url(const std::string& text, const std::string* base) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  if (base != nullptr && curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return std::nullopt;
  // With a base already in the handle, libcurl resolves a relative text against it: base path /a/b
  // and text c give /a/c.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Host names compare without case; libcurl keeps the case as written.
  std::string host = url_part(handle.get(), CURLUPART_HOST);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  // Written back so that the full URL read below carries the lower-case host too.
  if (host.empty() || curl_url_set(handle.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The default-port flag makes an https URL without a port report 443, so it shares an origin
  // with the same host written with :443.
  ParsedUrl parsed{url_part(handle.get(), CURLUPART_URL), url_part(handle.get(), CURLUPART_SCHEME),
                   url_part(handle.get(), CURLUPART_HOST), url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if ((parsed.scheme != "http" && parsed.scheme != "https") || parsed.host.empty() || parsed.url.empty()) {
    return std::nullopt;
  }
  return parsed;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::expected<ParsedUrl, ClientError> follow_redirect(HttpRequest& request, const ParsedUrl& current, long status,
                                                      const std::string& location) {
  auto next = parse_http_url(location, &current.url);
  if (!next || (current.scheme == "https" && next->scheme == "http")) {
    return std::unexpected(ClientError{ClientError::Kind::redirect, current.url});
  }
  if (!next->same_origin(current)) std::erase_if(request.headers, [](const HttpHeader& h) { return h.sensitive; });
  apply_redirect_method(request, status);
  return *next;
}

}  // namespace qw::provider::detail
