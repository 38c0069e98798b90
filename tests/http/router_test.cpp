/*
 * Checks how a Router chooses a handler from method and path, and what it answers when none fits:
 * 405 with the allowed methods, 400 for a parameter that cannot be decoded or parsed, or the
 * fallback. Requests go through run(), which drives one routing coroutine to its end, and the body
 * that comes back shows the chosen route and the parameters it received. Further cases cover body
 * limits, registrations that are refused, and the trace lines written for refusals.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <string>

#include "http/request_reading.h"
#include "util/log.h"

namespace qw::http {
namespace {

// A handler that names itself and its parameters, so a case can see which route answered.
RouteHandler named(std::string name, std::uint16_t status = 200) {
  // The captures are copies because named() has returned before a request arrives. The coroutine
  // reads them through the closure, which must stay alive until the answer is complete.
  return [name, status](Request req) -> boost::asio::awaitable<Response> {
    std::string text = name;
    for (const PathParam& p : req.params) {
      text += " " + p.name + "=" + p.value;
      // Adds the parsed number to the raw text, so a case sees both: "+007" becomes
      // "version=+007#7".
      if (p.name == "version") text += "#" + std::to_string(p.number);
    }
    co_return text_response(status, text);
  };
}

Router make_router() {
  Router r;
  r.add("GET", "/workspaces", named("list"));
  r.add("POST", "/workspaces", named("create"));
  r.add("GET", "/workspaces/{id}", named("get"));
  r.add("PATCH", "/workspaces/{id}", named("rename"));
  r.add("POST", "/workspaces/import", named("import"), RouteOptions{1000});
  r.add("POST", "/workspaces/{id}/documents", named("new-doc"));
  r.add("GET", "/documents/{id}/versions/{version:i64}", named("version"));
  r.add("DELETE", "/workspaces/{id}/visual-assets/{asset_id}", named("delete-asset"));
  r.set_fallback(named("fallback", 404));
  r.set_body_limit(10);
  return r;
}

Response run(const Router& router, std::string method, std::string target, std::size_t prefix = 0) {
  boost::asio::io_context io;
  Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  auto future = boost::asio::co_spawn(io, router.route(std::move(req), prefix), boost::asio::use_future);
  io.run();
  return future.get();
}

struct Case {
  const char* method;
  const char* target;
  std::uint16_t status;
  const char* body;
  // Null means that the answer must have no allow header at all, which is checked as well.
  const char* allow = nullptr;
};

TEST(Router, MatchesRefusesAndFallsBack) {
  // HEAD is served by the GET route and is listed with it in the allow header without being
  // registered. Methods are case-sensitive, so "get" is refused. The path is split before it is
  // decoded: "%2F" becomes a slash inside the id and starts no new segment, while the invalid
  // "%zz" stays as it is. The index in the parse errors counts parameters from 0, so `version`
  // after `id` is 1. 9223372036854775808 is one more than an i64 can hold. The method is checked
  // before the parameters, so POST with version "x" gives 405, not 400.
  const Case kCases[] = {
      {"GET", "/workspaces", 200, "list"},
      {"HEAD", "/workspaces", 200, "list"},
      {"POST", "/workspaces", 200, "create"},
      {"DELETE", "/workspaces", 405, "", "GET,HEAD,POST"},
      {"get", "/workspaces", 405, "", "GET,HEAD,POST"},
      {"GET", "/workspaces/w1", 200, "get id=w1"},
      {"PATCH", "/workspaces/w1?x=1", 200, "rename id=w1"},
      {"PUT", "/workspaces/w1", 405, "", "GET,HEAD,PATCH"},
      // The literal beats the parameter, also for methods only the parameter route has.
      {"POST", "/workspaces/import", 200, "import"},
      {"GET", "/workspaces/import", 405, "", "POST"},
      {"PATCH", "/workspaces/import", 405, "", "POST"},
      // A literal branch that leads nowhere gives way to the parameter.
      {"POST", "/workspaces/import/documents", 200, "new-doc id=import"},
      {"GET", "/workspaces/", 404, "fallback"},
      {"GET", "/workspaces//documents", 404, "fallback"},
      {"GET", "/Workspaces", 404, "fallback"},
      {"GET", "/", 404, "fallback"},
      {"GET", "", 404, "fallback"},
      {"GET", "/workspaces/a%20b%2Fc", 200, "get id=a b/c"},
      {"GET", "/workspaces/%E4%B8%AD", 200, "get id=\xE4\xB8\xAD"},
      {"GET", "/workspaces/bad%zz", 200, "get id=bad%zz"},
      {"GET", "/workspaces/%FF", 400, "Invalid URL: Invalid UTF-8 in `id`"},
      {"GET", "/documents/d/versions/7", 200, "version id=d version=7#7"},
      {"GET", "/documents/d/versions/+007", 200, "version id=d version=+007#7"},
      {"GET", "/documents/d/versions/-9223372036854775808", 200,
       "version id=d version=-9223372036854775808#-9223372036854775808"},
      {"GET", "/documents/d/versions/x", 400,
       "Invalid URL: Cannot parse value at index 1 with value `\"x\"` to a `i64`"},
      {"GET", "/documents/d/versions/9223372036854775808", 400,
       "Invalid URL: Cannot parse value at index 1 with value `\"9223372036854775808\"` to a `i64`"},
      {"GET", "/documents/d/versions/1.5", 400,
       "Invalid URL: Cannot parse value at index 1 with value `\"1.5\"` to a `i64`"},
      {"GET", "/documents/d/versions/%22%5C", 400,
       "Invalid URL: Cannot parse value at index 1 with value `\"\\\"\\\\\"` to a `i64`"},
      {"POST", "/documents/d/versions/x", 405, "", "GET,HEAD"},
      {"DELETE", "/workspaces/w/visual-assets/a1", 200, "delete-asset id=w asset_id=a1"},
  };
  Router router = make_router();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    Response r = run(router, c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.get("allow"), c.allow ? std::optional<std::string_view>(c.allow) : std::nullopt);
    if (c.status == 400) {
      EXPECT_EQ(r.headers.get("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(Router, NestsUnderAPrefix) {
  Router router = make_router();
  // The last argument is the number of leading characters to skip: without the 4 of "/api",
  // routing sees "/workspaces/w". In the next check nothing is left of the path, and the fallback
  // answers.
  EXPECT_EQ(run(router, "GET", "/api/workspaces/w", 4).body, "get id=w");
  EXPECT_EQ(run(router, "GET", "/api", 4).body, "fallback");
}

TEST(Router, BodyLimitPerRoute) {
  // A limit belongs to a method and path together: POST on the import path has its own 1000, while
  // PATCH on the same path, like a path without a route, gets the router's general 10.
  Router router = make_router();
  EXPECT_EQ(router.body_limit("POST", "/workspaces/import"), 1000u);
  EXPECT_EQ(router.body_limit("PATCH", "/workspaces/import"), 10u);
  EXPECT_EQ(router.body_limit("POST", "/workspaces"), 10u);
  EXPECT_EQ(router.body_limit("POST", "/nothing"), 10u);
}

TEST(Router, RefusesAmbiguousRegistrations) {
  // A method and pattern can be registered once. A parameter at the same place must keep its name
  // even for another method, a pattern must start with a slash, and an unknown parameter type such
  // as u8 is refused.
  Router r;
  r.add("GET", "/a/{id}", named("a"));
  EXPECT_THROW(r.add("GET", "/a/{id}", named("again")), std::logic_error);
  EXPECT_THROW(r.add("POST", "/a/{other}", named("other")), std::logic_error);
  EXPECT_THROW(r.add("GET", "no-slash", named("x")), std::logic_error);
  EXPECT_THROW(r.add("GET", "/b/{n:u8}", named("x")), std::logic_error);
}

TEST(Router, RefusalsAreTracedWithStatusTextAndKind) {
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(util::install_logger(*util::LogFilter::parse("http=trace"), false, log));
  Router router = make_router();
  EXPECT_EQ(run(router, "GET", "/workspaces/%FF").status, 400);
  Request no_type;
  // The request lacks a content type and is also over the limit; the 415 shows that the type is
  // judged first. The callback would return a success, so the refusal comes from read_json_body()
  // itself.
  no_type.body_state = BodyState::over_limit;
  auto refused = read_json_body(no_type, [](std::optional<std::string_view>, std::string_view) {
    return std::expected<int, json::Refusal>(0);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 415);

  // The same stream was written and is now read; C requires a flush or a repositioning between the
  // two.
  std::fflush(log);
  std::rewind(log);
  std::string text;
  for (int c = std::fgetc(log); c != EOF; c = std::fgetc(log)) text += static_cast<char>(c);
  EXPECT_NE(text.find("TRACE http: request refused status=400 body=Invalid URL: Invalid UTF-8 in `id` kind=path"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("status=415"), std::string::npos) << text;
  EXPECT_NE(text.find("kind=body"), std::string::npos) << text;
}

}  // namespace
}  // namespace qw::http
