/*
 * Checks the redirect rules on plain values, with no network. parse_http_url gives the normalised
 * address and the origin it belongs to; follow_redirect takes that, the status and the location,
 * returns the next address and edits the request in place. What the request keeps depends on two
 * separate things: a change of origin and a switch from POST to GET.
 */
#include "provider/http_redirect.h"

#include <gtest/gtest.h>

namespace qw::provider::detail {
namespace {

// One plain header and two marked sensitive, plus a body, let a single request show each kind of
// removal.
HttpRequest post_with_secrets() {
  HttpRequest request;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json", false}, {"x-api-key", "k", true}, {"Authorization", "Bearer k", true}};
  request.body = "{}";
  return request;
}

std::string header_names(const HttpRequest& request) {
  std::string out;
  for (const HttpHeader& h : request.headers) out += h.name + ",";
  return out;
}

TEST(ParseHttpUrl, NormalisesAndKnowsTheOrigin) {
  auto url = parse_http_url("HTTPS://Example.COM/a");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->url, "https://example.com/a");
  EXPECT_EQ(url->port, "443");
  // A missing port is filled in from the scheme, so a written :443 is the same origin; another
  // port or another scheme is not.
  EXPECT_TRUE(url->same_origin(*parse_http_url("https://example.com:443/b")));
  EXPECT_FALSE(url->same_origin(*parse_http_url("https://example.com:8443/a")));
  EXPECT_FALSE(url->same_origin(*parse_http_url("http://example.com/a")));
  for (std::string bad : {"example.com/a", "ftp://example.com/", "file:///etc/passwd", "http://", "not a url"}) {
    EXPECT_FALSE(parse_http_url(bad).has_value()) << bad;
  }
}

TEST(FollowRedirect, Cases) {
  struct Case {
    std::string_view name;
    std::string_view from;
    long status;
    std::string_view location;
    std::string_view url;      // "" when refused
    std::string_view method;
    std::string_view headers;  // names kept, in order
  };
  // In the row from http to https all headers go, for two reasons: the new origin drops the
  // sensitive pair, and 301 turns POST into GET, which drops Content-Type. In the first row c
  // replaces the last segment of /a/b, giving /a/c.
  const Case kCases[] = {
      {"same origin relative", "http://h:1/a/b", 307, "c", "http://h:1/a/c", "POST", "Content-Type,x-api-key,Authorization,"},
      {"another port", "http://h:1/a", 307, "http://h:2/a", "http://h:2/a", "POST", "Content-Type,"},
      {"another host", "https://a.example/x", 308, "https://b.example/x", "https://b.example/x", "POST", "Content-Type,"},
      {"http up to https is another origin", "http://h/x", 301, "https://h/x", "https://h/x", "GET", ""},
      {"302 turns POST into GET", "http://h/x", 302, "/y", "http://h/y", "GET", "x-api-key,Authorization,"},
      {"303 turns POST into GET", "http://h/x", 303, "/y", "http://h/y", "GET", "x-api-key,Authorization,"},
      {"https down to http", "https://h/x", 302, "http://h/x", "", "", ""},
      {"other scheme", "http://h/x", 302, "ftp://h/x", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, because follow_redirect changes its method, headers and body.
    HttpRequest request = post_with_secrets();
    auto from = parse_http_url(std::string(c.from));
    ASSERT_TRUE(from.has_value());
    auto next = follow_redirect(request, *from, c.status, std::string(c.location));
    if (c.url.empty()) {
      ASSERT_FALSE(next.has_value());
      EXPECT_EQ(next.error().text(), "error following redirect for url (" + from->url + ")");
      continue;
    }
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->url, c.url);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(header_names(request), c.headers);
    EXPECT_EQ(request.body.has_value(), c.method == "POST");
  }
}

TEST(FollowRedirect, RedirectStatuses) {
  for (long status : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_redirect_status(status)) << status;
  for (long status : {200, 300, 304, 305, 306, 400}) EXPECT_FALSE(is_redirect_status(status)) << status;
}

}  // namespace
}  // namespace qw::provider::detail
