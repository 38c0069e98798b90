// Starts the real server binary with configuration fixtures and signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/http2_frames.h"
#include "support/http_client.h"

#include "support/child_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace qw::main {
namespace {

using namespace std::chrono_literals;

// The tests search the child's stdout for this text, so new wording in the server must be copied
// here or the waits for the start run out.
constexpr std::string_view kStartLine = "Quillweave 后端已启动";
constexpr std::string_view kStopLine = "Quillweave 后端已停止";

// extra_root goes before [provider] because TOML assigns a key to the table opened last. It needs
// its own closing newline, as database follows directly.
std::string config_text(std::uint16_t port, std::string_view extra_root = "") {
  return "host = \"127.0.0.1\"\nport = " + std::to_string(port) + "\n" + std::string(extra_root) +
         "database = \"data/qw.db\"\nfrontend_directory = \"web\"\nallowed_origins = [\"http://localhost:5173\"]\n"
         "max_request_bytes = 1048576\n\n[provider]\nprotocol = \"chat_completions\"\nbase_url = \"http://127.0.0.1:9\"\n"
         "default_model = \"m\"\nallowed_models = [\"m\"]\nrequest_timeout_seconds = 5\nmax_output_tokens = 100\n"
         "models_cache_seconds = 1\n\n[prompts]\ndiscussion = \"p.md\"\nrewrite = \"p.md\"\nrelation = \"p.md\"\n";
}

// googletest builds a new fixture for each test, so no test sees another's configuration or
// database. Cases looped inside one test do share dir_.
class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("p.md", "prompt"); }

  std::unique_ptr<test::ChildProcess> start(std::map<std::string, std::optional<std::string>> environment = {},
                                            std::optional<unsigned long> open_files_limit = std::nullopt) {
    // emplace leaves an existing entry alone, so a value given by the caller wins over these
    // defaults.
    environment.emplace("NO_COLOR", "1");
    environment.emplace("QW_LOG", std::nullopt);
    environment.emplace("QW_CONFIG", std::nullopt);
    return std::make_unique<test::ChildProcess>(
        test::ChildProcess::Options{test::built_program("src/main/quillweave"), dir_.path().string(), environment,
                                    open_files_limit});
  }

  test::TempDir dir_;
};

struct StartFailure {
  std::string_view name;
  std::string_view dotenv;  // written to .env when not empty
  std::optional<std::string> qw_config;
  std::string_view config;  // written to config/server.toml when not empty
  std::string_view stderr_text;
};

TEST_F(ServerProcess, FailedStartsWriteOneErrorAndExitWithOne) {
  const StartFailure cases[] = {
      {"no configuration file", "", std::nullopt, "", "Error: No such file or directory (os error 2)\n"},
      {"empty QW_CONFIG", "", std::string(), "", "Error: No such file or directory (os error 2)\n"},
      {"bad .env line", "JUST TEXT\n", std::nullopt, "",
       "Error: Error parsing line: 'JUST TEXT', error at line index: 5\n"},
      {".env names the configuration", "QW_CONFIG=elsewhere.toml\n", std::nullopt, "port = 1\n",
       "Error: No such file or directory (os error 2)\n"},
      {"missing port", "", std::nullopt, "host = \"h\"\n",
       "Error: TOML parse error at line 1, column 1\n  |\n1 | host = \"h\"\n  | ^\nmissing field `port`\n\n"},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory. Without this, the .env of the fourth case would still point
    // the fifth at elsewhere.toml, hiding its missing port. Removing an absent file just returns
    // false.
    std::filesystem::remove(dir_.file(".env"));
    std::filesystem::remove(dir_.file("config/server.toml"));
    if (!c.dotenv.empty()) dir_.write(".env", c.dotenv);
    // In the fourth case this file exists, so the missing-file error shows that QW_CONFIG from
    // .env took the place of the default path.
    if (!c.config.empty()) dir_.write("config/server.toml", c.config);
    std::map<std::string, std::optional<std::string>> environment;
    if (c.qw_config) environment["QW_CONFIG"] = *c.qw_config;
    auto server = start(environment);
    EXPECT_EQ(server->wait(10s), 1);
    EXPECT_EQ(server->stderr_text(), c.stderr_text);
    EXPECT_EQ(server->stdout_text(), "");
  }
}

TEST_F(ServerProcess, InvalidAllowedOriginStopsTheStart) {
  std::string text = config_text(test::free_loopback_port());
  text.replace(text.find("http://localhost:5173"), 21, "http://a\\u0001b");
  dir_.write("config/server.toml", text);
  auto server = start();
  EXPECT_EQ(server->wait(10s), 1);
  EXPECT_TRUE(server->stderr_text().starts_with("Error: ")) << server->stderr_text();
  // The first newline is also the last character, so the message is a single line. For empty text
  // npos would equal size() - 1, which the check above catches.
  EXPECT_EQ(server->stderr_text().find('\n'), server->stderr_text().size() - 1);
}

TEST_F(ServerProcess, PortInUseIsOneErrorLine) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port makes the kernel choose a free port, which getsockname reads back for the
  // configuration.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  listen(holder, 1);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  dir_.write("config/server.toml", config_text(ntohs(address.sin_port)));
  auto server = start();
  EXPECT_EQ(server->wait(10s), 1);
  // The holder stays bound until the child has exited; closed sooner, the port could be free when
  // the server binds it.
  close(holder);
  EXPECT_TRUE(server->stderr_text().starts_with("Error: ")) << server->stderr_text();
  EXPECT_EQ(server->stdout_text().find(kStartLine), std::string::npos);
}

TEST_F(ServerProcess, EitherStopSignalEndsCleanlyWithTheStopLine) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    std::uint16_t port = test::free_loopback_port();
    dir_.write("config/server.toml", config_text(port));
    auto server = start({{"QW_LOG", "not a filter"}});  // an invalid filter falls back to the default
    // A signal that arrives before the server handles it would kill the process by default, with
    // no stop line, so the start line is awaited first.
    ASSERT_TRUE(server->wait_for_stdout(kStartLine, 10s)) << server->stderr_text();
    EXPECT_NE(server->stdout_text().find("address=127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "qw.db"));
    server->send_signal(signal_number);
    EXPECT_EQ(server->wait(10s), 0);
    EXPECT_NE(server->stdout_text().find(kStopLine), std::string::npos) << server->stdout_text();
    EXPECT_EQ(server->stderr_text(), "");
  }
}

TEST_F(ServerProcess, StopIsNotHeldByAnHttp2StreamWithoutItsBody) {
  std::uint16_t port = test::free_loopback_port();
  dir_.write("config/server.toml", config_text(port));
  auto server = start();
  ASSERT_TRUE(server->wait_for_stdout(kStartLine, 10s)) << server->stderr_text();
  test::RawConnection held(port);
  // The final false leaves the stream open for a body that is never sent, so the request is still
  // unfinished when SIGTERM arrives.
  held.send(test::http2_preface() +
            test::http2_headers(1,
                                {{":method", "POST"}, {":scheme", "http"}, {":authority", "localhost"},
                                 {":path", "/api/workspaces"}, {"content-type", "application/json"}},
                                false));
  ASSERT_FALSE(held.read_once().empty());  // the server's SETTINGS: the session is open
  server->send_signal(SIGTERM);
  EXPECT_EQ(server->wait(10s), 0);  // far below the minute a body may take
  EXPECT_NE(server->stdout_text().find(kStopLine), std::string::npos) << server->stdout_text();
}

// Four bodies of 1048576 bytes make 4 MiB. The interim 100 Continue marks the moment a body is
// admitted, so the limit shows before any body data is sent.
TEST_F(ServerProcess, BuffersAtMostFourLargestBodiesAtOnce) {
  std::uint16_t port = test::free_loopback_port();
  dir_.write("config/server.toml", config_text(port));  // max_request_bytes 1 MiB
  auto server = start();
  ASSERT_TRUE(server->wait_for_stdout(kStartLine, 10s)) << server->stderr_text();
  const std::string head = "POST /api/workspaces HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                           "Content-Length: 1048576\r\nExpect: 100-continue\r\n\r\n";
  std::vector<std::unique_ptr<test::RawConnection>> uploads;
  for (int upload_idx = 0; upload_idx < 4; ++upload_idx) {
    uploads.push_back(std::make_unique<test::RawConnection>(port));
    uploads.back()->send(head);
    EXPECT_EQ(uploads.back()->read_some(), "HTTP/1.1 100 Continue\r\n\r\n") << upload_idx;
  }
  test::RawConnection fifth(port);
  fifth.send(head);
  // The fifth upload is held back, not answered with an error. The health request carries no body
  // and gets through meanwhile.
  EXPECT_EQ(fifth.read_once(300), "");
  EXPECT_EQ(test::fetch(port, test::Protocol::http1, {"GET", "/api/health"}).status, 200);
  // The body fills Content-Length exactly and reaches max_request_bytes without passing it, so
  // only its content is at fault. Finishing it makes room for the fifth.
  uploads.front()->send(std::string(1048576, ' '));
  EXPECT_TRUE(uploads.front()->read_some().starts_with("HTTP/1.1 400 Bad Request"));  // spaces are no JSON
  EXPECT_EQ(fifth.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  uploads.clear();
  server->send_signal(SIGTERM);
  EXPECT_EQ(server->wait(10s), 0);
}

// The search moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(ServerProcess, RunningOutOfDescriptorsWarnsOncePerBurstAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
  // Out of descriptors, the sanitizers' own runtime fails its type checks and ends the server.
  GTEST_SKIP() << "not under sanitizers";
#endif
  constexpr std::string_view kWarning = "WARN quillweave::server: accepting connections failed";
  std::uint16_t port = test::free_loopback_port();
  dir_.write("config/server.toml", config_text(port));
  // With 128 descriptors, some of them used by the server itself, at least 72 of the 200 clients
  // cannot be accepted while the others stay open. Their connects can still succeed in the
  // kernel's queue.
  auto server = start({}, 128);
  ASSERT_TRUE(server->wait_for_stdout(kStartLine, 10s)) << server->stderr_text();
  {
    std::vector<std::unique_ptr<test::RawConnection>> clients;
    for (int client_idx = 0; client_idx < 200; ++client_idx) {
      clients.push_back(std::make_unique<test::RawConnection>(port));
    }
    ASSERT_TRUE(server->wait_for_stdout(kWarning, 5s)) << server->stdout_text();
    // The accept loop retries after a second's pause; the burst still gives one line.
    server->wait_for_stdout("never printed", 2500ms);
    // The text awaited above never comes, so that call just lets 2.5 seconds pass, enough for
    // about two retries that must add no warning.
    EXPECT_EQ(count_of(server->stdout_text(), kWarning), 1u) << server->stdout_text();
  }
  // The clients are gone with the block above, so descriptors are free again and the same process
  // must accept new connections.
  EXPECT_EQ(test::fetch(port, test::Protocol::http1, {"GET", "/api/health"}).status, 200);
  server->send_signal(SIGTERM);
  EXPECT_EQ(server->wait(10s), 0);
  EXPECT_NE(server->stdout_text().find(kStopLine), std::string::npos) << server->stdout_text();
}

}  // namespace
}  // namespace qw::main
