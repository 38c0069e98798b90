// A real browser drives a run as the front-end does: cross-origin fetches with JSON bodies (so it
// sends its preflights) and an EventSource, from a page on another loopback origin.
#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "http/message.h"
#include "json/convert.h"
#include "runs_fixture.h"
#include "support/child_process.h"

namespace qw::api::test {
namespace {

using namespace std::chrono_literals;

// Serves one page at "/" and takes the page's report at POST "/report".
class PageServer {
 public:
  // The handler captures this and is called from the server, so a PageServer must stay where it
  // was built; its mutex member already rules out copying and moving.
  explicit PageServer(std::string script)
      : script_(std::move(script)),
        server_(http::Handler{[](const http::Request&) -> std::uint64_t { return 1 << 20; },
                              [this](http::Request request) { return answer(std::move(request)); }}) {}

  std::uint16_t port() const { return server_.port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  // Set late, since the page's own origin has to exist before the application can be configured
  // and the application's port is known after that. The lock is needed because answer() reads the
  // port while serving.
  void set_api_port(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    api_port_ = port;
  }
  // Gives an empty optional on timeout. A report that came before the call is returned at once,
  // because the predicate is tested before waiting. The report is not cleared, so a second call
  // would give the same one.
  std::optional<std::string> wait_report(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return report_.has_value(); });
    return report_;
  }

 private:
  // Whatever is not POST /report gets the page, whichever path was asked for. The request is taken
  // by value so that it lives in the coroutine's own frame.
  boost::asio::awaitable<http::Response> answer(http::Request request) {
    http::Response response;
    if (request.method == "POST" && request.path() == "/report") {
      std::lock_guard lock(mutex_);
      report_ = request.body;
      changed_.notify_all();
      co_return http::empty_response(204);
    }
    std::uint16_t api_port = 0;
    {
      // Copies the port in a scope of its own, so the lock is released before the page is built.
      std::lock_guard lock(mutex_);
      api_port = api_port_;
    }
    response.headers.add("content-type", "text/html; charset=utf-8");
    response.body = "<!doctype html><meta charset=utf-8><script>const api = 'http://127.0.0.1:" +
                    std::to_string(api_port) + "/api';\n" + script_ + "</script>";
    co_return response;
  }

  std::string script_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint16_t api_port_ = 0;
  std::optional<std::string> report_;
  // Declared last on purpose: the members its handler uses are built before the server starts and
  // outlive it on destruction.
  qw::test::TestServer server_;
};

// The front-end's road: a workspace, a context, a run, then its events until the stream ends.
constexpr std::string_view kRunScript = R"(
const report = (value) => fetch('/report', {method: 'POST', body: JSON.stringify(value)});
const post = async (path, body) => {
  const response = await fetch(api + path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                            body: JSON.stringify(body)});
  return {status: response.status, body: await response.json()};
};
(async () => {
  const ws = await post('/workspaces', {name: 'from the browser'});
  const context = await post('/workspaces/' + ws.body.id + '/contexts', {question: 'browser question'});
  const run = await post('/workspaces/' + ws.body.id + '/runs', {context_id: context.body.id});
  const events = new EventSource(api + '/runs/' + run.body.id + '/events');
  let last = null, count = 0;
  events.addEventListener('progress', (event) => { last = JSON.parse(event.data); count += 1; });
  events.onerror = () => {
    events.close();
    report({start: run.status, queued: run.body.status, events: count, status: last && last.run.status,
            answer: last && last.run.answer});
  };
})().catch((failure) => report({failure: String(failure)}));
)";

// A page whose origin is not listed: its first request must fail.
constexpr std::string_view kRefusedScript = R"(
const report = (value) => fetch('/report', {method: 'POST', body: JSON.stringify(value)});
fetch(api + '/workspaces', {method: 'POST', headers: {'Content-Type': 'application/json'},
                            body: JSON.stringify({name: 'refused'})})
  .then((response) => report({answered: response.status}))
  .catch((failure) => report({refused: String(failure)}));
)";

// Both page servers are members, so they have their ports before SetUp runs. That lets configure()
// put a real origin in the list, after which SetUp tells the pages where the API listens.
class RunsInABrowser : public RunsFixture {
 protected:
  void configure(app::Config& config) override {
    RunsFixture::configure(config);
    // An origin includes its port, so the two pages differ although both are on 127.0.0.1. The
    // assignment replaces the whole list, which leaves unlisted_ off it.
    config.allowed_origins = {listed_.origin()};
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so a missing browser is reported
    // here and not as a timeout a minute later.
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup installs chromium";
    RunsFixture::SetUp();
    listed_.set_api_port(port());
    unlisted_.set_api_port(port());
  }

  // Headless Chromium on the page, through a script since a child process takes no arguments.
  std::unique_ptr<qw::test::ChildProcess> open(const PageServer& page) {
    // The exec replaces the shell with Chromium, so the SIGTERM sent by report_of reaches the
    // browser and not a shell in front of it. The profile is kept in the test's directory, away
    // from a user's own.
    dir_.write("browser.sh", "#!/bin/sh\nexec /usr/bin/chromium --headless=new --no-sandbox --disable-gpu "
                             "--no-first-run --disable-extensions --disable-background-networking --user-data-dir=" +
                                 dir_.file("profile") + " " + page.origin() + "/\n");
    // The script is started as a program, so it needs the execute bit.
    std::filesystem::permissions(dir_.file("browser.sh"), std::filesystem::perms::owner_all);
    return std::make_unique<qw::test::ChildProcess>(
        qw::test::ChildProcess::Options{dir_.file("browser.sh"), dir_.path().string(), {}});
  }
  // Opens the page and gives what it reported, then closes the browser.
  std::optional<json::Value> report_of(PageServer& page) {
    auto browser = open(page);
    auto report = page.wait_report(60s);
    // The browser is stopped before the report is judged, so the early returns below do not leave
    // it running. The checks are EXPECT with a return, since ASSERT needs a function returning
    // void.
    browser->send_signal(SIGTERM);
    browser->wait(10s);
    EXPECT_TRUE(report.has_value()) << browser->stderr_text();
    if (!report) return std::nullopt;
    auto value = json::value_from_json_text(*report);
    EXPECT_TRUE(value.has_value()) << *report;
    if (!value) return std::nullopt;
    return std::move(*value);
  }

  PageServer listed_{std::string(kRunScript)};
  PageServer unlisted_{std::string(kRefusedScript)};
};

// The script reports from onerror, which an EventSource fires when the server ends the stream;
// closing it there keeps the browser from connecting again and following the run twice.
TEST_F(RunsInABrowser, APageOnAListedOriginFollowsARunToItsEnd) {
  service_.set_fallback(reply({"from ", "the ", "model"}, 20ms));
  auto value = report_of(listed_);
  ASSERT_TRUE(value.has_value());
  std::string report = json::to_json_text(*value);
  EXPECT_EQ(member(*value, "start").as_unsigned(), 202u) << report;
  EXPECT_EQ(member(*value, "queued").as_string(), "queued");
  // The number of progress events depends on timing, so one is enough here.
  EXPECT_GE(member(*value, "events").as_unsigned(), 1u);
  EXPECT_EQ(member(*value, "status").as_string(), "succeeded");
  EXPECT_EQ(member(*value, "answer").as_string(), "from the model");
  EXPECT_EQ(rows("SELECT name FROM workspaces"), std::vector<std::string>{"from the browser"});
}

// A fetch refused for its origin rejects its promise, which the script reports as "refused"; a
// response of whatever status would be reported as "answered". The report itself goes to the
// page's own origin, so the API's list does not affect it.
TEST_F(RunsInABrowser, APageOnAnOriginNotListedIsRefused) {
  auto value = report_of(unlisted_);
  ASSERT_TRUE(value.has_value());
  std::string report = json::to_json_text(*value);
  EXPECT_TRUE(member(*value, "refused").is_string()) << report;
  // The JSON content type forces a preflight, and when that fails the browser does not send the
  // POST. The empty table shows that the request was stopped and not merely its answer hidden.
  EXPECT_EQ(rows("SELECT count(*) FROM workspaces"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace qw::api::test
