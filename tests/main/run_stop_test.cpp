// The real server binary stopped while a run streams.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "json/convert.h"
#include "json/value.h"
#include "support/child_process.h"
#include "support/event_stream_reader.h"
#include "support/fake_model_service.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace qw::main {
namespace {

using namespace std::chrono_literals;
using qw::test::ScriptedAnswer;

// start() waits for this line on stdout before a test sends requests, and kStopLine is looked for
// only after the process has exited.
constexpr std::string_view kStartLine = "Quillweave 后端已启动";
constexpr std::string_view kStopLine = "Quillweave 后端已停止";

// A missing key gives a default Value, so lookups can be chained. The result is a copy because
// callers pass the temporary returned by call(), and a reference into it would dangle.
json::Value field(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  return found ? *found : json::Value();
}

class RunStop : public ::testing::Test {
 protected:
  // The port is picked before the configuration is written, since the file must name it, and the
  // model service's base URL goes into the same file. One prompt file serves all three prompt
  // settings. Every start in a test uses this directory, so a second server process opens the same
  // database.
  void SetUp() override {
    dir_.write("p.md", "prompt");
    port_ = test::free_loopback_port();
    dir_.write("config/server.toml",
               "host = \"127.0.0.1\"\nport = " + std::to_string(port_) +
                   "\ndatabase = \"data/qw.db\"\nfrontend_directory = \"web\"\nallowed_origins = []\n"
                   "max_request_bytes = 1048576\n\n[provider]\nprotocol = \"chat_completions\"\nbase_url = \"" +
                   service_.base_url() +
                   "\"\ndefault_model = \"m\"\nallowed_models = [\"m\"]\nrequest_timeout_seconds = 60\n"
                   "max_output_tokens = 100\nmodels_cache_seconds = 1\n\n"
                   "[prompts]\ndiscussion = \"p.md\"\nrewrite = \"p.md\"\nrelation = \"p.md\"\n");
  }

  // Waits up to 10 seconds for the start line, so requests follow a server that has announced
  // itself. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  std::unique_ptr<test::ChildProcess> start() {
    auto server = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
        test::built_program("src/main/quillweave"), dir_.path().string(),
        {{"NO_COLOR", "1"}, {"QW_LOG", std::nullopt}, {"QW_CONFIG", std::nullopt}}});
    EXPECT_TRUE(server->wait_for_stdout(kStartLine, 10s)) << server->stderr_text();
    return server;
  }

  // The HTTP status is not checked here: a reply that is not JSON records a failure and gives a
  // default Value.
  json::Value call(std::string method, std::string target, std::string body = "") {
    test::Call c;
    c.method = std::move(method);
    c.target = "/api" + target;
    if (!body.empty()) {
      c.body = std::move(body);
      c.headers.push_back("Content-Type: application/json");
    }
    auto reply = test::fetch(port_, test::Protocol::http1, c);
    auto value = json::value_from_json_text(reply.body);
    EXPECT_TRUE(value.has_value()) << reply.body;
    return value ? std::move(*value) : json::Value();
  }

  test::TempDir dir_;
  test::FakeModelService service_;
  std::uint16_t port_ = 0;
};

// The scripted answer delivers "kept", then " text" after 100 ms, and then stalls, so the run is
// still open when the signal arrives.
TEST_F(RunStop, StoppingDuringARunInterruptsItEndsItsStreamAndExitsCleanly) {
  ScriptedAnswer stalled = ScriptedAnswer::event_stream({R"(data: {"choices":[{"delta":{"content":"kept"}}]})" "\n\n"});
  stalled.then(R"(data: {"choices":[{"delta":{"content":" text"}}]})" "\n\n", 100ms);
  service_.enqueue(stalled.ending_with(ScriptedAnswer::Ending::stall));
  auto server = start();
  std::string ws = field(call("POST", "/workspaces", R"({"name":"w"})"), "id").as_string();
  std::string context = field(call("POST", "/workspaces/" + ws + "/contexts", R"({"question":"q"})"), "id").as_string();
  std::string run = field(call("POST", "/workspaces/" + ws + "/runs", R"({"context_id":")" + context + "\"}"), "id")
                        .as_string();
  // Opened before the signal, so that this reader is attached when the server ends the stream.
  test::EventStreamReader events(port_, "/api/runs/" + run + "/events");
  // Waits until both pieces are stored, with up to 300 tries 10 ms apart. Signalling earlier could
  // leave only "kept" in the run, and the exact comparisons below would fail.
  for (int tries = 0; tries < 300 && field(call("GET", "/runs/" + run), "answer").as_string() != "kept text"; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(field(call("GET", "/runs/" + run), "answer").as_string(), "kept text");

  server->send_signal(SIGTERM);
  EXPECT_EQ(server->wait(20s), 0);
  EXPECT_NE(server->stdout_text().find(kStopLine), std::string::npos) << server->stdout_text();
  EXPECT_TRUE(service_.wait_clients_gone(1, 5s));
  // The last event is read only once the stream has ended, because until then a later event could
  // still replace it as the final one.
  ASSERT_TRUE(events.wait_ended(5s));
  EXPECT_TRUE(events.completed());
  auto last = json::value_from_json_text(events.events().back().data);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(field(field(*last, "run"), "status").as_string(), "interrupted");
  EXPECT_EQ(field(field(*last, "run"), "error").as_string(), "服务正在停止，已保留接收内容");

  // The task stored the run itself: the next start's sweep would have written another message.
  auto again = start();
  // This process has only the stored data to answer from, so the partial answer and the message
  // must have reached the database before the first process exited.
  json::Value stored = call("GET", "/runs/" + run);
  EXPECT_EQ(field(stored, "status").as_string(), "interrupted");
  EXPECT_EQ(field(stored, "error").as_string(), "服务正在停止，已保留接收内容");
  EXPECT_EQ(field(stored, "answer").as_string(), "kept text");
  again->send_signal(SIGTERM);
  EXPECT_EQ(again->wait(20s), 0);
}

}  // namespace
}  // namespace qw::main
