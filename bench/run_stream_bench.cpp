// 64 concurrent runs through the real server binary, each streaming 1,000 chunks from a fake model
// service that writes them as fast as it can, each followed by one event-stream client; beside it,
// the anchor: the same 64 streams read straight from the fake service. Each round runs both once,
// the order alternating between rounds; medians and per-round ratios are printed, with the
// server's chunks per second, events per run, CPU time per chunk and peak resident memory. Every
// run's final state is checked, so a failing run cannot pass for speed.
//
//   build/bench/run_stream_bench [rounds]     (5 by default)
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/convert.h"
#include "json/value.h"
#include "support/event_stream_reader.h"
#include "support/fake_model_service.h"
#include "support/http_client.h"

// The process's own environment, which the server's is copied from.
extern char** environ;

namespace {

constexpr int kRuns = 64;
constexpr int kChunks = 1000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "run_stream_bench: %s\n", what.c_str());
  std::exit(1);
}

// Chunk 7 gives "c7 ". Since each chunk carries its own number, a lost, repeated or swapped chunk
// changes the joined answer and fails the comparison in through_server.
std::string chunk_text(int idx) { return "c" + std::to_string(idx) + " "; }

// Builds 1,001 events: the chunks in order, then the [DONE] marker. The texts hold just letters,
// digits and spaces, so they go into the JSON without escaping.
qw::test::ScriptedAnswer thousand_chunks() {
  std::vector<std::string> pieces;
  for (int idx = 0; idx < kChunks; ++idx) {
    pieces.push_back(R"(data: {"choices":[{"delta":{"content":")" + chunk_text(idx) + "\"}}]}\n\n");
  }
  pieces.push_back("data: [DONE]\n\n");
  return qw::test::ScriptedAnswer::event_stream(std::move(pieces));
}

// The real server on its own port and folder, with the fake service as its model service.
class ServerProcess {
 public:
  // Writes the configuration, starts the server and returns once its health check answers 200, so
  // a constructed object can take requests at once.
  ServerProcess(const std::string& dir, const std::string& service_url) : port_(qw::test::free_loopback_port()) {
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before the server starts.
    std::ofstream(dir + "/p.md") << "prompt";
    std::ofstream(dir + "/server.toml")
        << "host = \"127.0.0.1\"\nport = " << port_ << "\ndatabase = \"" << dir
        << "/qw.db\"\nfrontend_directory = \"" << dir << "/web\"\nallowed_origins = []\nmax_request_bytes = 1048576\n"
        << "\n[provider]\nprotocol = \"chat_completions\"\nbase_url = \"" << service_url
        << "\"\ndefault_model = \"m\"\nallowed_models = [\"m\"]\nrequest_timeout_seconds = 120\n"
        << "max_output_tokens = 100\nmodels_cache_seconds = 1\n\n[prompts]\ndiscussion = \"" << dir
        << "/p.md\"\nrewrite = \"" << dir << "/p.md\"\nrelation = \"" << dir << "/p.md\"\n";
    std::string config = "QW_CONFIG=" + dir + "/server.toml";
    // The list holds bare pointers, so config and log must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // Inherited QW_ settings are dropped, so the caller's shell can neither alter the measured
      // server nor leave a second QW_CONFIG beside the one added below.
      if (std::string_view(*entry).starts_with("QW_")) continue;
      env.push_back(*entry);
    }
    env.push_back(config.data());
    std::string log = "QW_LOG=error";
    env.push_back(log.data());
    // posix_spawn finds the end of the list by this null pointer.
    env.push_back(nullptr);
    std::string program = std::string(QW_BINARY_DIR) + "/src/main/quillweave";
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) fail("cannot start the server");
    // Up to 500 tries with 10 ms between them, so about 5 seconds plus the time of the requests.
    // An exception counts as "not ready yet", because connections are refused until the server
    // listens.
    for (int tries = 0; tries < 500; ++tries) {
      try {
        if (qw::test::fetch(port_, qw::test::Protocol::http1, {"GET", "/api/health", {}, ""}).status == 200) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fail("the server did not start");
  }
  // Waits for the exit after asking for it, so the server no longer uses its folder when main
  // removes it.
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  std::uint16_t port() const { return port_; }
  // User and system CPU seconds of the server so far.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field, the program name in parentheses, may itself hold spaces or parentheses.
    // Reading therefore starts two characters after the last ')', at field 3, which is why the
    // count below begins at 3; fields 14 and 15 are user and system time in clock ticks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int idx = 3; fields >> field; ++idx) {
      if (idx == 14) utime = std::stoull(field);
      if (idx == 15) {
        stime = std::stoull(field);
        break;
      }
    }
    // With 100 ticks per second, 200 user and 50 system ticks make 2.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Resets the peak resident size, so the next reading covers one round (Linux 4.0 and later).
  void reset_peak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }
  // Peak resident size in MiB.
  double peak_mib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // The line gives KiB; stod skips the blanks before the number and stops at the unit, so
      // 204800 becomes 200 MiB. A status without this line yields 0.
      if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
  }

  // Takes the target without its /api prefix and returns the parsed body. A status other than
  // `want` ends the benchmark with the server's answer in the message.
  qw::json::Value post(const std::string& target, const std::string& body, long want) {
    auto reply = qw::test::fetch(port_, qw::test::Protocol::http1,
                                 {"POST", "/api" + target, {"Content-Type: application/json"}, body});
    if (reply.status != want) fail(target + " answered " + std::to_string(reply.status) + ": " + reply.body);
    auto value = qw::json::value_from_json_text(reply.body);
    if (!value) fail("unreadable answer");
    return std::move(*value);
  }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
};

std::string text_of(const qw::json::Value& value, std::string_view key) {
  const qw::json::Value* found = value.find(key);
  if (found == nullptr || !found->is_string()) fail("missing " + std::string(key));
  return found->as_string();
}

struct ServerRound {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mib = 0;
  double events_per_run = 0;
};

// Posts the runs one after another, opening each run's event stream before posting the next, then
// waits for the streams in the same order. Earlier runs can already stream while later ones are
// posted, and the measured time spans from the first post to the last checked answer.
ServerRound through_server(ServerProcess& server, const std::string& ws, const std::string& context,
                           const std::string& expected) {
  // The peak is reset and the CPU time noted before the first post, so both readings at the end
  // belong to this round.
  server.reset_peak();
  double cpu_before = server.cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<qw::test::EventStreamReader>> readers;
  for (int run_idx = 0; run_idx < kRuns; ++run_idx) {
    std::string id = text_of(server.post("/workspaces/" + ws + "/runs", R"({"context_id":")" + context + "\"}", 202), "id");
    readers.push_back(std::make_unique<qw::test::EventStreamReader>(server.port(), "/api/runs/" + id + "/events"));
  }
  std::size_t events = 0;
  // Waiting in order costs nothing extra: the round lasts until the slowest stream has ended,
  // whichever is waited for first.
  for (auto& reader : readers) {
    if (!reader->wait_ended(std::chrono::seconds(120)) || !reader->completed()) fail("an event stream did not end");
    auto received = reader->events();
    if (received.empty()) fail("an event stream was empty");
    // The last event must carry the finished run, with its status and the whole answer; the number
    // of events is free, as it is a result to report.
    auto last = qw::json::value_from_json_text(received.back().data);
    if (!last) fail("unreadable event");
    const qw::json::Value* run = last->find("run");
    if (run == nullptr || text_of(*run, "status") != "succeeded" || text_of(*run, "answer") != expected) {
      fail("a run did not succeed with the whole answer: " + received.back().data.substr(0, 300));
    }
    events += received.size();
  }
  ServerRound round;
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  round.cpu_seconds = server.cpu_seconds() - cpu_before;
  round.peak_mib = server.peak_mib();
  round.events_per_run = static_cast<double>(events) / kRuns;
  return round;
}

// The anchor: the same 64 streams read by 64 clients straight from the service.
double direct(const qw::test::FakeModelService& service) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  // Sized before the threads start, so each client writes a slot of its own without a lock; the
  // slots are read after the joins.
  std::vector<std::size_t> markers(kRuns, 0);
  for (int run_idx = 0; run_idx < kRuns; ++run_idx) {
    // run_idx is captured by value, since the loop goes on changing it while the thread runs.
    clients.emplace_back([&service, &markers, run_idx] {
      auto reply = qw::test::fetch(service.port(), qw::test::Protocol::http1, {"POST", "/chat/completions", {}, "{}"});
      std::size_t count = 0;
      for (std::size_t at = reply.body.find("data: "); at != std::string::npos; at = reply.body.find("data: ", at + 1)) {
        ++count;
      }
      markers[run_idx] = count;
    });
  }
  for (auto& client : clients) client.join();
  for (std::size_t count : markers) {
    // 1,000 chunks and the [DONE] marker, so 1,001 "data: " prefixes.
    if (count != kChunks + 1) fail("a direct stream was incomplete");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's values stay in round order for the per-round lists. An even
// count gives the mean of the middle two: 1, 2, 4, 10 gives 3. The list must not be empty, which
// the check on rounds in main ensures.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is no number into 0, which the next line rejects.
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) fail("rounds must be at least 1");
  std::string dir = (std::filesystem::temp_directory_path() / "qw-run-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so dir holds the real folder name from here on.
  if (mkdtemp(dir.data()) == nullptr) fail("cannot make a folder");

  qw::test::FakeModelService service;
  service.set_fallback(thousand_chunks());
  std::string expected;
  for (int idx = 0; idx < kChunks; ++idx) expected += chunk_text(idx);
  {
    // The enclosing block ends the server's life before remove_all deletes the folder with its
    // database.
    ServerProcess server(dir, service.base_url());
    std::string ws = text_of(server.post("/workspaces", R"({"name":"bench"})", 201), "id");
    std::string context = text_of(server.post("/workspaces/" + ws + "/contexts", R"({"question":"q"})", 201), "id");

    std::vector<ServerRound> served;
    std::vector<double> anchors;
    for (int round = 0; round < rounds; ++round) {
      // Both branches add one entry to each list, so served[i] and anchors[i] come from the same
      // round whichever ran first.
      if (round % 2 == 0) {
        served.push_back(through_server(server, ws, context, expected));
        anchors.push_back(direct(service));
      } else {
        anchors.push_back(direct(service));
        served.push_back(through_server(server, ws, context, expected));
      }
    }

    constexpr double kTotalChunks = static_cast<double>(kRuns) * kChunks;
    std::vector<double> seconds, rates, cpu_per_chunk, events, peaks, ratios;
    for (std::size_t idx = 0; idx < served.size(); ++idx) {
      seconds.push_back(served[idx].seconds);
      rates.push_back(kTotalChunks / served[idx].seconds);
      // Seconds to microseconds: 3.2 CPU seconds over 64,000 chunks are 50 us per chunk.
      cpu_per_chunk.push_back(served[idx].cpu_seconds / kTotalChunks * 1e6);
      events.push_back(served[idx].events_per_run);
      peaks.push_back(served[idx].peak_mib);
      // Dividing within a round cancels drift of the machine between rounds; 2.00 means the server
      // took twice as long as the direct read.
      ratios.push_back(served[idx].seconds / anchors[idx]);
    }
    std::printf("%d runs x %d chunks, %d rounds\n", kRuns, kChunks, rounds);
    std::printf("through the server   median %8.1f ms  %10.0f chunks/s\n", median(seconds) * 1000, median(rates));
    std::printf("direct (anchor)      median %8.1f ms  %10.0f chunks/s\n", median(anchors) * 1000,
                kTotalChunks / median(anchors));
    std::printf("ratio server/direct per round:");
    for (double ratio : ratios) std::printf(" %.2f", ratio);
    std::printf("  (median %.2f)\n", median(ratios));
    std::printf("events per run       median %8.1f\n", median(events));
    std::printf("server CPU per chunk median %8.2f us\n", median(cpu_per_chunk));
    std::printf("server peak RSS      median %8.1f MiB (per round:", median(peaks));
    for (double peak : peaks) std::printf(" %.1f", peak);
    std::printf(")\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
