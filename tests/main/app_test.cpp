/*
 * Runs the assembled application behind a test server and compares its answers over HTTP/1 and
 * HTTP/2. The fixture builds a temporary folder, a configuration and a handler with a few extra
 * routes; a test adjusts the configuration where needed, starts a TestServer on that handler and
 * talks to it through fetch or, where the timing or framing of bytes matters, a RawConnection.
 * Tables of cases cover routing, origin rules, body limits and stalled bodies. The log is one file
 * shared by the tests, so the test that reads it first notes its length and then looks at what was
 * added.
 */
#include "main/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "db/open_database.h"
#include "http/request_reading.h"
#include "main/api_routes.h"
#include "records/workspace_input.h"
#include "support/http2_frames.h"
#include "support/http_client.h"
#include "support/test_server.h"
#include "util/log.h"

namespace qw::main {
namespace {

namespace fs = std::filesystem;
using test::Call;
using test::Protocol;

const std::string kIndex = "<!doctype html><title>qw</title>";
const std::string kAllowed = "http://localhost:5173";
// The test that sets this variable unsets it at its end, since the environment is shared by the
// whole process.
constexpr const char* kKeyVariable = "QW_APP_TEST_KEY";

// The log of the whole test binary, kept in a file so cases can look for their lines.
std::FILE* log_file() {
  // The first call opens the temporary file and installs the logger. A function-local static is
  // initialised once, even with several threads, so later calls return the same stream.
  static std::FILE* file = [] {
    std::FILE* f = std::tmpfile();
    util::install_logger(*util::LogFilter::parse(util::kDefaultLogFilter), false, f);
    return f;
  }();
  return file;
}

std::string log_text() {
  std::FILE* f = log_file();
  // Brings lines still held in the stream's buffer into the file before it is read.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  // The logger writes to this same stream, so the position goes back to the end for its next line
  // to follow the existing ones.
  std::fseek(f, 0, SEEK_END);
  return text;
}

// The text "disk on fire" must reach the log but not the client: the reply carries a general
// message, and the trace test looks for this text in the log.
http::HandlerResult internal_failure() { return std::unexpected(error::api_error_internal_with_text("disk on fire")); }

boost::asio::awaitable<http::HandlerResult> failing_handler(app::AppState, http::Request) {
  co_return internal_failure();
}

// A streamed body that breaks off after its first piece.
class BreakingBody : public http::BodySource {
 public:
  // The first call hands out a piece and the second throws, so the failure comes after the
  // response has begun and can no longer change its status.
  boost::asio::awaitable<std::optional<std::string>> next() override {
    if (sent_) throw std::runtime_error("file shrank");
    sent_ = true;
    co_return std::string("first");
  }

 private:
  bool sent_ = false;
};

boost::asio::awaitable<http::HandlerResult> breaking_body_handler(app::AppState, http::Request) {
  http::Response response;
  response.headers.add("content-type", "text/plain");
  response.stream = std::make_shared<BreakingBody>();
  co_return response;
}

// Echoes both parameters so the tests can see them decoded: a%2Fb and -3 come back as a/b@-3,
// which shows that an escaped slash does not split the path segment.
boost::asio::awaitable<http::HandlerResult> item_version_handler(app::AppState, http::Request r) {
  co_return http::text_response(200, r.param("id").value + "@" + std::to_string(r.param("version").number));
}

// Reads its body as a NameInput, as the workspace routes do; the archive route takes larger bodies.
boost::asio::awaitable<http::HandlerResult> name_handler(app::AppState, http::Request r) {
  auto input = http::read_json_body(r, records::parse_name_input_body);
  // The reader's refusal is returned as the answer itself, so the syntax and data cases get the
  // reader's own status, 400 or 422, and its text.
  if (!input) co_return std::move(input.error());
  co_return http::text_response(200, "name=" + input->name);
}

// Sets up a fresh folder for a test, removes it afterwards and builds the handler under test. A
// TestServer is a local of the test body, so it is gone before TearDown deletes the folder with
// the database file.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before a server starts, so that what the application logs reaches the file.
    log_file();
    // The process id keeps test processes running at the same time out of each other's folders;
    // remove_all clears what an earlier run with the same id may have left.
    root_ = fs::temp_directory_path() / ("qw-app-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "front" / "assets");
    std::ofstream(root_ / "front" / "index.html") << kIndex;
    std::ofstream(root_ / "front" / "assets" / "app.css") << "body{}";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The expected texts rely on these values. The body limit of 64 bytes is small enough for short
  // literals to cross it, and the prompts have no canvas entry, which is why capabilities reports
  // canvas_proposals as 0.
  app::Config config() const {
    app::Config c;
    c.host = "127.0.0.1";
    c.port = 0;
    c.database = (root_ / "db.sqlite").string();
    c.frontend_directory = (root_ / "front").string();
    c.allowed_origins = {kAllowed};
    c.max_request_bytes = 64;
    c.provider.default_model = "model-a";
    c.provider.vision_models = {"vision-1", "vision-2"};
    c.prompts = {{"discussion", "d"}, {"rewrite", "r"}, {"relation", "l"}};
    return c;
  }

  // The application as start-up builds it, plus two routes of this test: one that fails
  // internally and one with an i64 path parameter.
  http::Handler app(app::Config c) {
    // The path is used here, before c is moved into the shared configuration below.
    auto opened = db::open_database(c.database);
    EXPECT_TRUE(opened.has_value());
    app::AppState state;
    state.config = std::make_shared<const app::Config>(std::move(c));
    state.db = std::make_shared<db::Database>(std::move(*opened));
    state.run_tasks = std::make_shared<app::RunTaskList>();
    auto origins = parse_allowed_origins(state.config->allowed_origins);
    ApiRoutes routes(state);
    // This limit holds for routes without one of their own. The archive route sets 256, so a
    // 91-byte body passes there and is refused on the names route.
    routes.set_body_limit(state.config->max_request_bytes);
    // Paths are registered without /api but answered under it: GET /api/test/internal reaches the
    // handler, while GET /test/internal ends at the front-end page with 404.
    routes.add("GET", "/test/internal", failing_handler);
    routes.add("GET", "/test/breaking-body", breaking_body_handler);
    routes.add("GET", "/test/items/{id}/versions/{version:i64}", item_version_handler);
    routes.add("POST", "/test/names", name_handler);
    routes.add("POST", "/test/archive", name_handler, http::RouteOptions{256});
    register_api_routes(routes, pool_.get_executor());
    return assemble_app(state, *origins, prepare_static_files(state.config->frontend_directory),
                        std::move(routes).take_router());
  }

  // Its executor is handed to register_api_routes; as a member of the fixture the pool outlives
  // the server that a test creates.
  boost::asio::thread_pool pool_{2};
  fs::path root_;
};

struct Case {
  const char* name;
  Call call;
  long status;
  // The text * means the body is not compared, for answers whose text ends in a parser's own
  // message.
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // value "" means: absent
};

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";
// Bodies are compared as exact text, so member order counts: the keys come sorted, and details is
// written as null rather than left out.
const std::string kFallback = R"({"error":{"code":"not_found","details":null,"message":"未找到API 路径"}})";
const std::string kForbidden =
    R"({"error":{"code":"origin_forbidden","details":null,"message":"此页面来源未获本地服务授权"}})";
const std::string kBadOrigin = R"({"error":{"code":"invalid_input","details":null,"message":"Origin 请求头无效"}})";
const std::string kNotJson = "Expected request with `Content-Type: application/json`";
// 9 bytes before the name, 80 in it and 2 after make 91: over the general limit of 64 and under
// the archive route's 256.
const std::string kBigName = R"({"name":")" + std::string(80, 'x') + R"("})";
const std::string kLimitName = R"({"name":")" + std::string(53, 'y') + R"("})";  // 64 bytes
const std::string kHealth =
    R"({"api_version":2,"database":"ready","default_model":"model-a","provider_configured":true,"service":"quillweave"})";

TEST_F(AppTest, AnswersRequestsThroughAllLayers) {
  const std::string origin = "Origin: " + kAllowed;
  // The cases also fix the order of the layers. The origin and host guard answers first, ahead of
  // the method check, the body checks, the fallback and the static files. The method comes next,
  // as the 405 for a text/plain body of 91 bytes shows, and then the body rules. A 403 from the
  // guard carries no vary header while a 405 or a static file does, so refusals do not get the
  // cross-origin headers. No case is expected to store anything, so one server can serve the whole
  // table twice.
  const Case kCases[] = {
      {"health", {"GET", "/api/health"}, 200, kHealth,
       {{"content-type", "application/json"}, {"vary", kVary}, {"access-control-allow-origin", ""}}},
      {"health head", {"HEAD", "/api/health"}, 200, "", {{"content-length", std::to_string(kHealth.size())}}},
      {"capabilities", {"GET", "/api/capabilities"}, 200,
       R"({"api_version":2,"canvas_proposal_materialization":1,"canvas_proposal_recovery":1,)"
       R"("canvas_proposals":0,"claim_research_plan":1,"claim_reviews":1,"context_freshness":1,)"
       R"("frozen_inheritance":true,"max_input_characters":null,"max_input_image_bytes":null,)"
       R"("optional_canvas_actions":1,"relation_endpoints":1,"scene_context":1,)"
       R"("vision_models":["vision-1","vision-2"],"visual_inputs":1})",
       {{"content-type", "application/json"}}},
      {"fallback", {"GET", "/api/nothing-here"}, 404, kFallback, {{"content-type", "application/json"}}},
      {"fallback for /api", {"GET", "/api"}, 404, kFallback, {}},
      {"fallback for post /api", {"POST", "/api", {"Content-Type: application/json"}, "{}"}, 404, kFallback, {}},
      {"no trailing-slash normalisation", {"GET", "/api/health/"}, 404, kFallback, {}},
      {"no case normalisation", {"GET", "/api/Health"}, 404, kFallback, {}},
      {"wrong method", {"DELETE", "/api/health"}, 405, "", {{"allow", "GET,HEAD"}, {"vary", kVary}}},
      {"wrong method before the body checks", {"POST", "/api/health", {"Content-Type: text/plain"}, kBigName}, 405, "",
       {{"allow", "GET,HEAD"}}},
      {"internal failure", {"GET", "/test/internal"}, 404, "<!doctype html><title>qw</title>", {}},
      {"internal failure body", {"GET", "/api/test/internal"}, 500,
       R"({"error":{"code":"internal_error","details":null,"message":"服务内部操作失败，详情见服务日志"}})", {}},
      {"i64 path parameter", {"GET", "/api/test/items/a%2Fb/versions/-3"}, 200, "a/b@-3", {}},
      {"i64 refusal", {"GET", "/api/test/items/a/versions/x"}, 400,
       "Invalid URL: Cannot parse value at index 1 with value `\"x\"` to a `i64`",
       {{"content-type", "text/plain; charset=utf-8"}}},
      {"utf-8 refusal", {"GET", "/api/test/items/%C3/versions/1"}, 400, "Invalid URL: Invalid UTF-8 in `id`", {}},
      // Request bodies: the content type first, then the route's limit, then the reader.
      {"json body", {"POST", "/api/test/names", {"Content-Type: application/json"}, R"({"name":"n1"})"}, 200,
       "name=n1", {}},
      {"json with parameters", {"POST", "/api/test/names", {"Content-Type: Application/JSON; charset=utf-8"},
                                R"({"name":"n2"})"}, 200, "name=n2", {}},
      {"no content type", {"POST", "/api/test/names", {}, R"({"name":"n"})"}, 415, kNotJson,
       {{"content-type", "text/plain; charset=utf-8"}}},
      {"text/json", {"POST", "/api/test/names", {"Content-Type: text/json"}, R"({"name":"n"})"}, 415, kNotJson, {}},
      {"over the limit", {"POST", "/api/test/names", {"Content-Type: application/json"}, kBigName}, 413,
       "Failed to buffer the request body: length limit exceeded", {{"content-type", "text/plain; charset=utf-8"}}},
      // The limit is the largest body accepted: 64 bytes pass, 65 do not.
      {"exactly the limit", {"POST", "/api/test/names", {"Content-Type: application/json"}, kLimitName}, 200,
       "name=" + std::string(53, 'y'), {}},
      {"one byte over the limit", {"POST", "/api/test/names", {"Content-Type: application/json"}, kLimitName + " "},
       413, "Failed to buffer the request body: length limit exceeded", {}},
      {"over the limit without a content type", {"POST", "/api/test/names", {}, kBigName}, 415, kNotJson, {}},
      {"route with its own limit", {"POST", "/api/test/archive", {"Content-Type: application/json"}, kBigName}, 200,
       "name=" + std::string(80, 'x'), {}},
      {"limit leaves bodiless routes alone", {"GET", "/api/health", {}, kBigName}, 200, kHealth, {}},
      {"syntax failure", {"POST", "/api/test/names", {"Content-Type: application/json"}, "{"}, 400, "*", {}},
      {"data failure", {"POST", "/api/test/names", {"Content-Type: application/json"}, R"({"name":5})"}, 422, "*",
       {}},
      // Cross-origin rules.
      {"preflight", {"OPTIONS", "/api/workspaces", {origin, "Access-Control-Request-Method: POST"}}, 200, "",
       {{"access-control-allow-origin", kAllowed},
        {"access-control-allow-methods", "GET,POST,PUT,PATCH,DELETE"},
        {"access-control-allow-headers", "content-type"},
        {"vary", kVary}}},
      {"options without origin", {"OPTIONS", "/anything"}, 200, "",
       {{"access-control-allow-origin", ""}, {"access-control-allow-methods", "GET,POST,PUT,PATCH,DELETE"}}},
      {"allowed origin", {"GET", "/api/health", {origin}}, 200, kHealth,
       {{"access-control-allow-origin", kAllowed}, {"access-control-allow-methods", ""}, {"vary", kVary}}},
      // Origin guard.
      {"foreign preflight", {"OPTIONS", "/api/workspaces", {"Origin: http://evil.example"}}, 403, kForbidden,
       {{"access-control-allow-origin", ""}, {"vary", ""}, {"content-type", "application/json"}}},
      {"foreign origin", {"GET", "/api/health", {"Origin: http://evil.example"}}, 403, kForbidden, {{"vary", ""}}},
      {"foreign origin before the route's method", {"DELETE", "/api/health", {"Origin: http://evil.example"}}, 403,
       kForbidden, {}},
      {"foreign origin before the body checks",
       {"POST", "/api/test/names", {"Origin: http://evil.example", "Content-Type: text/plain"}, kBigName}, 403,
       kForbidden, {}},
      {"foreign host before the fallback", {"GET", "/api/nothing-here", {"Host: evil.example"}}, 403, kForbidden, {}},
      {"trailing slash", {"GET", "/api/health", {origin + "/"}}, 403, kForbidden, {}},
      {"letter case", {"GET", "/api/health", {"Origin: http://LOCALHOST:5173"}}, 403, kForbidden, {}},
      {"numeric host", {"GET", "/api/health", {"Origin: http://127.0.0.1:5173"}}, 403, kForbidden, {}},
      {"null origin", {"GET", "/api/health", {"Origin: null"}}, 403, kForbidden, {}},
      {"empty origin", {"GET", "/api/health", {"Origin;"}}, 403, kForbidden, {}},
      {"unreadable origin", {"GET", "/api/health", {"Origin: http://\xE4\xBE\x8B.example"}}, 422, kBadOrigin, {}},
      {"foreign origin on a static file", {"GET", "/index.html", {"Origin: http://evil.example"}}, 403, kForbidden, {}},
      {"foreign host", {"GET", "/api/health", {"Host: evil.example"}}, 403, kForbidden, {}},
      {"foreign host with port", {"GET", "/api/health", {"Host: evil.example:80"}}, 403, kForbidden, {}},
      {"other loopback address", {"GET", "/api/health", {"Host: 127.0.0.2"}}, 403, kForbidden, {}},
      {"host with a suffix", {"GET", "/api/health", {"Host: localhost.evil.example"}}, 403, kForbidden, {}},
      {"foreign host on a static file", {"GET", "/", {"Host: evil.example"}}, 403, kForbidden, {}},
      {"localhost", {"GET", "/api/health", {"Host: localhost:1234"}}, 200, kHealth, {}},
      {"localhost in capitals", {"GET", "/api/health", {"Host: LOCALHOST"}}, 200, kHealth, {}},
      {"ipv6 loopback", {"GET", "/api/health", {"Host: [::1]:8080"}}, 200, kHealth, {}},
      // Static front-end.
      {"index", {"GET", "/"}, 200, kIndex, {{"content-type", "text/html"}}},
      {"file", {"GET", "/assets/app.css"}, 200, "body{}", {{"content-type", "text/css"}, {"vary", kVary}}},
      {"client route", {"GET", "/some/client/route"}, 404, kIndex, {{"content-type", "text/html"}}},
      {"folder", {"GET", "/assets"}, 307, "", {{"location", "/assets/"}}},
      {"post on a file", {"POST", "/index.html", {}, "x"}, 405, "", {{"allow", "GET,HEAD"}}},
      {"prefix lookalike is static", {"GET", "/apix"}, 404, kIndex, {}},
  };
  test::TestServer server(app(config()));
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(test::protocol_name(protocol)) + ": " + c.name);
      auto reply = test::fetch(server.port(), protocol, c.call);
      EXPECT_EQ(reply.status, c.status);
      if (c.body != "*") {
        EXPECT_EQ(reply.body, c.body);
      }
      for (const auto& [name, value] : c.headers) {
        // An absent header and one with an empty value look the same here.
        EXPECT_EQ(reply.header(name).value_or(""), value) << name;
      }
    }
  }
}

// Checks the beginnings of the two bodies that the table above marks with *. The rest of the text
// is left open, but the second must name the failing member before its reason.
TEST_F(AppTest, ReaderRefusalsKeepTheirTexts) {
  test::TestServer server(app(config()));
  const std::string json = "Content-Type: application/json";
  auto syntax = test::fetch(server.port(), Protocol::http1, {"POST", "/api/test/names", {json}, "{"});
  EXPECT_TRUE(syntax.body.starts_with("Failed to parse the request body as JSON: ")) << syntax.body;
  auto data = test::fetch(server.port(), Protocol::http1, {"POST", "/api/test/names", {json}, R"({"name":5})"});
  EXPECT_TRUE(data.body.starts_with("Failed to deserialize the JSON body into the target type: name: "))
      << data.body;
}

// One server runs throughout while the variable changes in its own process, so the key must be
// looked up anew for a health request; a value kept from the start would fail the last check.
TEST_F(AppTest, HealthAndCapabilitiesFollowTheConfiguration) {
  app::Config c = config();
  // config() does not set this, and health then reports the provider as configured. Naming a
  // variable makes the answer depend on its value.
  c.provider.api_key_environment = kKeyVariable;
  c.provider.max_input_characters = 12000;
  // Zero is reported as 0 and not as null; the table above shows null for limits that are not set.
  c.provider.max_input_image_bytes = 0;
  c.provider.vision_models.clear();
  // Adding a canvas prompt raises canvas_proposals from 0 to 2.
  c.prompts["canvas"] = "c";
  test::TestServer server(app(std::move(c)));
  auto provider_configured = [&] {
    auto reply = test::fetch(server.port(), Protocol::http1, {"GET", "/api/health"});
    return reply.body.find(R"("provider_configured":true)") != std::string::npos;
  };
  ::unsetenv(kKeyVariable);
  EXPECT_FALSE(provider_configured());
  ::setenv(kKeyVariable, " \t\u3000", 1);
  // The value is a space, a tab and U+3000, the ideographic space: blank in the Unicode sense, so
  // it does not count as a key.
  EXPECT_FALSE(provider_configured());
  ::setenv(kKeyVariable, "\xff", 1);
  // The byte 0xff cannot occur in UTF-8, so this value is not text and does not count either.
  EXPECT_FALSE(provider_configured());
  ::setenv(kKeyVariable, " sk-1 ", 1);
  // Surrounding spaces do no harm as long as something else is left.
  EXPECT_TRUE(provider_configured());
  ::unsetenv(kKeyVariable);

  auto caps = test::fetch(server.port(), Protocol::http1, {"GET", "/api/capabilities"}).body;
  EXPECT_NE(caps.find(R"("canvas_proposals":2,)"), std::string::npos) << caps;
  EXPECT_NE(caps.find(R"("max_input_characters":12000,"max_input_image_bytes":0,)"), std::string::npos) << caps;
  EXPECT_NE(caps.find(R"("vision_models":[],)"), std::string::npos) << caps;
}

// HTTP/2 carries the host in :authority and may carry a host header as well. The request is built
// as frames so that the two can differ, and one foreign name is enough for a refusal whichever
// field holds it.
TEST_F(AppTest, Http2AuthorityAndHostAreBothChecked) {
  struct AuthorityCase {
    const char* name;
    std::string authority;
    std::string host;
    std::string_view answer;  // a piece of the body
  };
  const AuthorityCase kCases[] = {
      {"foreign authority, local host", "evil.example", "localhost", "origin_forbidden"},
      {"local authority, foreign host", "localhost", "evil.example", "origin_forbidden"},
      {"both local", "127.0.0.1:8787", "localhost:8787", R"("service":"quillweave")"},
  };
  test::TestServer server(app(config()));
  for (const AuthorityCase& c : kCases) {
    SCOPED_TRACE(c.name);
    test::RawConnection conn(server.port());
    conn.send(test::http2_preface() +
              test::http2_headers(1,
                                  {{":method", "GET"}, {":scheme", "http"}, {":authority", c.authority},
                                   {":path", "/api/health"}, {"host", c.host}},
                                  true));
    std::string got;
    // The answer may arrive in several reads, so up to 20 are joined until the expected piece
    // shows; the limit keeps a wrong answer from looping forever. Searching the raw bytes works
    // because a DATA frame carries its payload as it is.
    for (int read_idx = 0; read_idx < 20 && got.find(c.answer) == std::string::npos; ++read_idx) {
      std::string more = conn.read_some(200);
      got += more;
    }
    EXPECT_NE(got.find(c.answer), std::string::npos);
  }
}

// The first byte of the header block of stream 1's answer: the server's HPACK encoder writes
// ":status" first, and 400 and 500 as the static table's entries 12 and 14 (0x8c, 0x8e).
int http2_status_byte(std::string_view bytes) {
  // The bytes must start at a frame boundary, as they do when read from the connection's
  // beginning. A frame header has 9 bytes: 3 of length, 1 of type, 1 of flags and 4 of stream
  // number, high byte first. Length bytes 00 01 02 give 258, so the next frame starts 267 bytes
  // further on. The casts to uint8_t keep bytes from 0x80 up from turning negative where char is
  // signed.
  std::size_t at = 0;
  while (at + 9 <= bytes.size()) {
    std::size_t length = (std::size_t(std::uint8_t(bytes[at])) << 16) | (std::size_t(std::uint8_t(bytes[at + 1])) << 8) |
                         std::uint8_t(bytes[at + 2]);
    // The top bit of the stream number is reserved in HTTP/2, so the mask drops it.
    std::uint32_t stream = (std::uint32_t(std::uint8_t(bytes[at + 5])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 6])) << 16 |
                            std::uint32_t(std::uint8_t(bytes[at + 7])) << 8 | std::uint8_t(bytes[at + 8])) &
                           0x7fffffff;
    // Offset 9 is the start of the header block when the frame has no padding or priority fields.
    // The last condition guards the read when that byte has not arrived yet.
    if (bytes[at + 3] == test::kFrameHeaders && stream == 1 && length > 0 && at + 10 <= bytes.size()) {
      return std::uint8_t(bytes[at + 9]);
    }
    at += 9 + length;
  }
  // Reached when no HEADERS frame of stream 1 has come far enough to be read; -1 matches neither
  // expected byte.
  return -1;
}

// What a body that does not arrive within its bound gets on each route: the framework's plain-text
// 400 on JSON routes, the multipart reader's JSON 500 on upload routes.
struct StallCase {
  std::string path, content_type;
  int status;
  std::string body;
};

// The table is static, so references to its elements stay valid after the call; the slow-body test
// keeps such references in its clients.
const std::vector<StallCase>& stall_cases() {
  static const std::string kJsonTimeout = "Failed to buffer the request body: request body timed out";
  static const std::string kMultipartFailure =
      R"({"error":{"code":"invalid_input","details":null,"message":"Error parsing `multipart/form-data` request"}})";
  static const std::string kMultipart = "multipart/form-data; boundary=XyZ";
  static const std::vector<StallCase> kCases = {
      {"/api/workspaces", "application/json", 400, kJsonTimeout},
      {"/api/workspaces/import", "application/json", 400, kJsonTimeout},
      {"/api/workspaces/w/imports", kMultipart, 500, kMultipartFailure},
      {"/api/workspaces/w/visual-assets", kMultipart, 500, kMultipartFailure},
      {"/api/projects/p/imports", kMultipart, 500, kMultipartFailure},
  };
  return kCases;
}

// The additional fields go at the end because HTTP/2 wants the names starting with a colon before
// the ordinary ones. The final false leaves the stream open for the DATA frames of the body, where
// the bodiless GET above passes true.
std::string http2_post_head(const StallCase& c, std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {":method", "POST"}, {":scheme", "http"}, {":authority", "127.0.0.1"}, {":path", c.path},
      {"content-type", c.content_type}};
  fields.insert(fields.end(), more.begin(), more.end());
  return test::http2_headers(1, fields, false);
}

// A body that stops arriving gets one answer on every route, the same over both protocols.
TEST_F(AppTest, StalledBodiesGetTheSameAnswerOverBothProtocols) {
  // The one-second bound lets a stalled body run into the timeout within the reads below.
  test::TestServer server(app(config()), 2, http::Limits{std::chrono::seconds(1), 0});
  for (const StallCase& c : stall_cases()) {
    SCOPED_TRACE(c.path);
    {
      test::RawConnection conn(server.port());
      // Of the 40 bytes declared, 7 are sent, --XyZ and its line end, so the server is left
      // waiting for 33.
      conn.send("POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.content_type +
                "\r\nContent-Length: 40\r\n\r\n--XyZ\r\n");
      std::string got = conn.read_until_close(4000);
      EXPECT_TRUE(got.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << got;
      // The body must directly follow the blank line and end the reply, so nothing may come after
      // it on this connection.
      EXPECT_TRUE(got.ends_with("\r\n\r\n" + c.body)) << got;
    }
    test::RawConnection conn(server.port());
    // No length is declared here, and the DATA frame has no flags and so does not end the stream:
    // the server sees an unfinished body.
    conn.send(test::http2_preface() + http2_post_head(c) + test::http2_frame(test::kFrameData, 0, 1, "--XyZ\r\n"));
    std::string got;
    for (int read_idx = 0; read_idx < 40 && got.find(c.body) == std::string::npos; ++read_idx) got += conn.read_some(100);
    ASSERT_NE(got.find(c.body), std::string::npos);
    // HPACK packs the status, so it is checked through the first header byte: 0x80 plus the table
    // entry, 12 for 400 and 14 for 500.
    EXPECT_EQ(http2_status_byte(got), c.status == 400 ? 0x8c : 0x8e);
    // The answer stands: the stream is not reset while the client may still be sending.
    EXPECT_FALSE(test::has_frame(test::http2_frames_in(got), test::kFrameRstStream, 1));
  }
}

// A body that keeps coming, too slowly to end within its bound, is cut at the bound all the same,
// whatever the route and however the bytes come: a byte at a time, or a larger piece now and then
// (as curl sends under a rate limit). Every client still has bytes to send when its answer comes.
TEST_F(AppTest, TrickledBodiesAreCutAtTheBoundWhateverTheirPace) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  struct Pace {
    const char* name;
    std::size_t piece;
    Clock::duration every;
  };
  const Pace kPaces[] = {{"a byte every 100 ms", 1, 100ms}, {"12 bytes every 700 ms", 12, 700ms}};
  // The body never ends: it stops one byte short. Sent at these paces, it has not run out when
  // the bound (a second, checked once a second) has passed twice.
  constexpr std::size_t kBodyBytes = 60;
  const std::string kStart = "--XyZ\r\n";
  // State of one slow sender. The references point into stall_cases() and kPaces, which outlive
  // the clients, and the unique_ptr lets a client be moved when the vector grows.
  struct Client {
    const StallCase& expected;
    const Pace& pace;
    Protocol protocol;
    std::unique_ptr<test::RawConnection> conn;
    std::size_t sent = 0;
    Clock::time_point next_piece;
    std::string got;
    bool answered = false;
    bool still_sending = false;  // when the answer came
  };
  test::TestServer server(app(config()), 2, http::Limits{std::chrono::seconds(1), 0});
  std::vector<Client> clients;
  // Five routes, two paces and two protocols make 20 connections. They are opened first and then
  // fed side by side, so the test takes about as long as its slowest client and not the sum of
  // them.
  for (const StallCase& c : stall_cases()) {
    for (const Pace& pace : kPaces) {
      for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
        // This reference is good until the end of the loop body, because the next emplace_back may
        // move the elements.
        Client& client = clients.emplace_back(Client{c, pace, protocol, std::make_unique<test::RawConnection>(server.port())});
        const std::string length = std::to_string(kBodyBytes);
        // Both protocols declare the full 60 bytes, so the server expects one more than the client
        // will send.
        client.conn->send(protocol == Protocol::http1
                              ? "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.content_type +
                                    "\r\nContent-Length: " + length + "\r\n\r\n" + kStart
                              : test::http2_preface() + http2_post_head(c, {{"content-length", length}}) +
                                    test::http2_frame(test::kFrameData, 0, 1, kStart));
        client.sent = kStart.size();
        client.next_piece = Clock::now() + pace.every;
      }
    }
  }
  // The deadline ends the loop below if an answer fails to come; the checks after it then report
  // the client that went without.
  const auto give_up = Clock::now() + 8s;
  for (std::size_t waiting = clients.size(); waiting > 0 && Clock::now() < give_up;) {
    for (Client& client : clients) {
      if (client.answered) continue;
      if (Clock::now() >= client.next_piece && client.sent < kBodyBytes - 1) {
        // The piece is cut so that the total stops at 59: at 12 bytes a time the count runs 7, 19,
        // 31, 43, 55, and the last piece has 4.
        std::string piece(std::min(client.pace.piece, kBodyBytes - 1 - client.sent), 'a');
        client.conn->send(client.protocol == Protocol::http1 ? piece : test::http2_frame(test::kFrameData, 0, 1, piece));
        client.sent += piece.size();
        // Counting on from the planned time, and not from now, keeps the average pace when a pass
        // through the clients runs late.
        client.next_piece += client.pace.every;
      }
      client.got += client.conn->read_once(0);
      if (client.got.find(client.expected.body) != std::string::npos) {
        client.answered = true;
        // Recorded at the moment the answer is seen, as it tells an answer given at the bound from
        // one that came after the bytes had run out.
        client.still_sending = client.sent < kBodyBytes - 1;
        --waiting;
      }
    }
    // The pause keeps the loop from spinning and is short against the 100 ms of the faster pace.
    std::this_thread::sleep_for(10ms);
  }
  for (const Client& client : clients) {
    SCOPED_TRACE(std::string(test::protocol_name(client.protocol)) + " " + client.expected.path + ", " + client.pace.name);
    ASSERT_TRUE(client.answered) << client.got;
    EXPECT_TRUE(client.still_sending) << "answered only once the client had stopped sending";
    if (client.protocol == Protocol::http1) {
      EXPECT_TRUE(client.got.starts_with("HTTP/1.1 " + std::to_string(client.expected.status) + " ")) << client.got;
    } else {
      EXPECT_EQ(http2_status_byte(client.got), client.expected.status == 400 ? 0x8c : 0x8e);
    }
  }
}

// The head of a POST on `route` over `protocol`, declaring a body of `length` bytes (and none of it).
std::string post_head(const StallCase& route, Protocol protocol, std::vector<std::string> more, std::size_t length) {
  // For HTTP/2 the result includes the connection preface, so it can be sent just once and first
  // on a connection. The additional fields come as a name, a colon, a space and a value, and are
  // split at that mark, which must be there. Their names have to be lower case because HTTP/2
  // allows no capitals.
  if (protocol == Protocol::http2) {
    std::vector<std::pair<std::string, std::string>> fields = {{"content-length", std::to_string(length)}};
    for (const std::string& field : more) {
      auto colon = field.find(": ");
      fields.emplace_back(field.substr(0, colon), field.substr(colon + 2));
    }
    return test::http2_preface() + http2_post_head(route, fields);
  }
  std::string head = "POST " + route.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + route.content_type +
                     "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  for (const std::string& field : more) head += field + "\r\n";
  return head + "\r\n";
}

// A body declared over its route's limit is refused before any of it is sent, with the route's own
// answer over both protocols: the framework's plain text on JSON routes (the archive restore at its
// own limit), the JSON "upload_too_large" on upload routes. A body of exactly the limit is waited for.
TEST_F(AppTest, BodiesDeclaredOverTheLimitAreRefusedAtOnceOverBothProtocols) {
  static const std::string kTooLarge = "Failed to buffer the request body: length limit exceeded";
  static const std::string kUploadTooLarge =
      R"({"error":{"code":"upload_too_large","details":null,"message":"上传请求超过服务配置上限，请缩小当前批次或调整 max_request_bytes"}})";
  static const std::string kText = "text/plain; charset=utf-8";
  static const std::string kMultipart = "multipart/form-data; boundary=XyZ";
  struct OverCase {
    StallCase route;  // its status and body: the refusal
    // Largest body the route accepts; the test declares one byte more to get the refusal.
    std::size_t limit;
    std::string answer_type;
  };
  const OverCase kCases[] = {
      {{"/api/workspaces", "application/json", 413, kTooLarge}, 64, kText},
      {{"/api/workspaces/import", "application/json", 413, kTooLarge}, 256, kText},
      {{"/api/workspaces/w/imports", kMultipart, 413, kUploadTooLarge}, 64, "application/json"},
      {{"/api/workspaces/w/visual-assets", kMultipart, 413, kUploadTooLarge}, 64, "application/json"},
      {{"/api/projects/p/imports", kMultipart, 413, kUploadTooLarge}, 64, "application/json"},
  };
  app::Config c = config();
  // Gives the import route its own limit: there 256 is waited for and 257 refused, against 64 and
  // 65 on the other four routes.
  c.max_archive_bytes = 256;
  // With a bound of 60 seconds, a timeout answer cannot show up in place of the limit's.
  test::TestServer server(app(std::move(c)), 2, http::Limits{std::chrono::seconds(60), 0});
  for (const OverCase& over : kCases) {
    for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
      SCOPED_TRACE(std::string(test::protocol_name(protocol)) + " " + over.route.path);
      test::RawConnection at_limit(server.port());
      // Just the head is sent. Getting no reply during the wait means the declared length was
      // accepted and the server is waiting for the body.
      at_limit.send(post_head(over.route, protocol, {}, over.limit));
      std::string waited;
      EXPECT_FALSE(test::read_reply(at_limit, protocol, waited, 200)) << "a body of the limit was refused";
      test::RawConnection conn(server.port());
      conn.send(post_head(over.route, protocol, {}, over.limit + 1));
      std::string got;
      auto reply = test::read_reply(conn, protocol, got, 2000);
      // A missing reply is recorded and the loop goes on, which keeps the remaining cases running
      // and avoids reading an empty optional.
      if (!reply) {
        ADD_FAILURE() << "no answer before the body";
        continue;
      }
      EXPECT_EQ(reply->status, 413);
      EXPECT_EQ(reply->header("content-type"), over.answer_type);
      EXPECT_EQ(reply->body, over.route.body);
    }
  }
}

// The origin guard needs only the head: a foreign origin is refused before any of the body is read.
TEST_F(AppTest, ForeignOriginsAreRefusedBeforeTheBody) {
  const StallCase route{"/api/workspaces", "application/json", 403, kForbidden};
  test::TestServer server(app(config()), 2, http::Limits{std::chrono::seconds(60), 0});
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    SCOPED_TRACE(test::protocol_name(protocol));
    test::RawConnection conn(server.port());
    conn.send(post_head(route, protocol, {"origin: http://evil.example"}, 40));
    // Over HTTP/1 a few of the 40 bytes follow the head, so the refusal comes with the body cut
    // off in the middle; over HTTP/2 no DATA frame is sent.
    if (protocol == Protocol::http1) conn.send(R"({"name":)");
    std::string got;
    auto reply = test::read_reply(conn, protocol, got, 2000);
    if (!reply) {
      ADD_FAILURE() << "no answer before the body";
      continue;
    }
    EXPECT_EQ(reply->status, 403);
    EXPECT_EQ(reply->body, kForbidden);
    EXPECT_EQ(reply->header("access-control-allow-origin"), std::nullopt);
    if (protocol == Protocol::http1) {
      // The body was not read to its end, so bytes still to come could be taken for the next
      // request if the connection stayed open.
      EXPECT_EQ(reply->header("connection"), "close");
    } else {
      // Not a byte of the body was asked for before the answer.
      auto frames = test::http2_frames_in(got);
      // A WINDOW_UPDATE on stream 1 would invite the client to send more of this body. The walk
      // stops at the answer's HEADERS frame, as later frames do not matter here, and updates for
      // the connection as a whole, on stream 0, are not counted.
      for (const auto& frame : frames) {
        if (frame.type == test::kFrameHeaders && frame.stream_id == 1) break;
        EXPECT_FALSE(frame.type == test::kFrameWindowUpdate && frame.stream_id == 1) << "a window before the answer";
      }
    }
  }
}

TEST_F(AppTest, NonLoopbackHostKeepsHostHeadersOpen) {
  app::Config c = config();
  c.host = "0.0.0.0";
  test::TestServer server(app(std::move(c)));
  auto reply = test::fetch(server.port(), Protocol::http1, {"GET", "/api/health", {"Host: my-laptop.lan"}});
  EXPECT_EQ(reply.status, 200);
}

// An empty list means that no origin is allowed, not that the check is off: even the origin in
// kAllowed gets 403. A request without an Origin header still passes and gets no allow-origin
// header.
TEST_F(AppTest, EmptyAllowedOriginsRefuseEveryOrigin) {
  app::Config c = config();
  c.allowed_origins.clear();
  test::TestServer server(app(std::move(c)));
  EXPECT_EQ(test::fetch(server.port(), Protocol::http1, {"GET", "/api/health", {"Origin: " + kAllowed}}).status, 403);
  auto plain = test::fetch(server.port(), Protocol::http1, {"GET", "/api/health"});
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.header("access-control-allow-origin").has_value());
}

TEST_F(AppTest, TraceLogsServerFailuresOnlyUnderTheDefaultFilter) {
  test::TestServer server(app(config()));
  // Marks where this test's lines begin. The mark still holds for the internal failure further
  // down because the first two requests must add nothing.
  std::size_t before = log_text().size();
  test::fetch(server.port(), Protocol::http1, {"GET", "/api/nothing-here"});
  test::fetch(server.port(), Protocol::http1, {"GET", "/api/health", {"Origin: http://evil.example"}});
  EXPECT_EQ(log_text().substr(before), "") << "4xx answers and refused origins leave no trace line";

  test::fetch(server.port(), Protocol::http1, {"GET", "/api/test/internal"});
  std::string logged = log_text().substr(before);
  EXPECT_NE(logged.find("内部操作失败"), std::string::npos) << logged;
  EXPECT_NE(logged.find("error=disk on fire"), std::string::npos) << logged;
  EXPECT_NE(logged.find("response failed"), std::string::npos) << logged;
  EXPECT_NE(logged.find("classification=Status code: 500 Internal Server Error"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("processing request"), std::string::npos) << "debug events stay hidden";

  // A body that fails while it is being sent is a failed response too.
  before = log_text().size();
  test::RawConnection conn(server.port());
  // The head and the first piece are already out when the body throws, so the client sees a reply
  // that breaks off, and the failure shows in the log line checked below.
  conn.send("GET /api/test/breaking-body HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_NE(conn.read_until_close().find("first"), std::string::npos);
  logged = log_text().substr(before);
  EXPECT_NE(logged.find("response failed classification=Error: file shrank"), std::string::npos) << logged;
}

}  // namespace
}  // namespace qw::main
