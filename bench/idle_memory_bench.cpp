// The server's resident size at rest after repeated large requests of each kind, over the API: the
// archive restore, the JSON export and the zip export of a workspace of 2,000 documents and 200
// assets (sample_archive.h), its detail and a search in it, and commits of a canvas whose editor
// state is about 8 MB. Each kind runs in a fresh process of its own (server and client in one, the
// client's copies of the answers freed at once) and prints the resident size at rest after each
// request, beside the one before the first; the memory of the previous request must not pile up.
//
//   build/bench/idle_memory_bench [requests]     (12 by default)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "canvas_state/state_fixture.h"
#include "json/convert.h"
#include "sample_archive.h"
#include "util/memory_return.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "idle_memory_bench: %s\n", what.c_str());
  std::exit(1);
}

void expect_status(const qw::test::Reply& reply, long status, const std::string& what) {
  if (reply.status != status) fail(what + " answered " + std::to_string(reply.status) + ": " + reply.body.substr(0, 300));
}

// The resident size in MiB once the server's threads have finished with the last answer.
double idle_mib() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024.0;
  }
  fail("no VmRSS in /proc/self/status");
}

// A canvas editor state of about 8 MB as JSON: a drawing of 30,000 connectors and 1,000 note
// blocks of 2,000 characters, and no cards, so that it names no documents.
qw::json::Value large_canvas_state() {
  qw::canvas_state::test::DrawingBuilder drawing;
  for (int element_idx = 0; element_idx < 30000; ++element_idx) {
    drawing.connector("connector-" + std::to_string(element_idx), "note-" + std::to_string(element_idx % 1000),
                      "note-" + std::to_string((element_idx + 1) % 1000));
  }
  for (int block_idx = 0; block_idx < 1000; ++block_idx) {
    std::string text(2000, static_cast<char>('a' + block_idx % 26));
    drawing.block("note-" + std::to_string(block_idx), "affine:note", {{"prop:text", std::move(text)}});
  }
  return drawing.state();
}

// The archive text with every id moved to a range of its own (the sample ids share one prefix), so
// that it restores beside the earlier copies.
std::string renumbered(const std::string& archive_text, int copy) {
  const std::string from = qw::bench::sample_uuid(0).substr(0, 8);
  char to[16];
  std::snprintf(to, sizeof to, "%08x", copy);
  std::string text = archive_text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string restored_workspace(qw::bench::BenchServer& server, const std::string& archive_text) {
  auto reply = server.call("POST", "/workspaces/import", archive_text);
  expect_status(reply, 201, "restore");
  auto workspace = qw::json::value_from_json_text(reply.body);
  if (!workspace || !workspace->is_object()) fail("restore answer is no object");
  return workspace->find("id")->as_string();
}

// One kind: what it sets up once, then the request it repeats.
struct Kind {
  const char* name;
  std::function<std::function<void()>(qw::bench::BenchServer&)> prepare;
};

std::vector<Kind> kinds() {
  auto archive_text = [] { return qw::json::to_json_text(qw::bench::make_sample_archive()); };
  auto on_restored = [archive_text](std::string method, std::string path, long status) {
    return [=](qw::bench::BenchServer& server) -> std::function<void()> {
      std::string id = restored_workspace(server, archive_text());
      std::string target = "/workspaces/" + id + path;
      return [&server, method, target, status] { expect_status(server.call(method, target), status, target); };
    };
  };
  return {
      {"restore",
       [archive_text](qw::bench::BenchServer& server) -> std::function<void()> {
         return [&server, text = archive_text(), copy = 1]() mutable { restored_workspace(server, renumbered(text, copy++)); };
       }},
      {"JSON export", on_restored("GET", "/export", 200)},
      {"zip export", on_restored("GET", "/export.zip", 200)},
      {"workspace detail", on_restored("GET", "", 200)},
      {"search", on_restored("GET", "/search?q=abc&limit=20", 200)},
      {"canvas commit",
       [](qw::bench::BenchServer& server) -> std::function<void()> {
         auto workspace = server.call("POST", "/workspaces", R"({"name":"Canvas"})");
         expect_status(workspace, 201, "workspace");
         std::string workspace_id = qw::json::value_from_json_text(workspace.body)->find("id")->as_string();
         auto canvas = server.call("POST", "/workspaces/" + workspace_id + "/canvases", R"({"name":"Board"})");
         expect_status(canvas, 201, "canvas");
         std::string canvas_id = qw::json::value_from_json_text(canvas.body)->find("id")->as_string();
         std::string state = qw::json::to_json_text(large_canvas_state());
         return [&server, canvas_id, state, revision = std::int64_t{1}]() mutable {
           std::string body = R"({"expected_revision":)" + std::to_string(revision) +
                              R"(,"name":"Board","objects":[],"editor_state":)" + state + "}";
           expect_status(server.call("PUT", "/canvases/" + canvas_id, body), 200, "canvas commit");
           ++revision;
         };
       }},
  };
}

int run_kind(const Kind& kind, int requests) {
  qw::util::keep_large_blocks_returnable();  // as the server does at its start
  qw::bench::BenchServer server;
  const double at_start = idle_mib();
  std::function<void()> request = kind.prepare(server);
  std::printf("%-16s at rest (MiB): fresh %.0f, set up %.0f; after each request:", kind.name, at_start, idle_mib());
  for (int request_idx = 0; request_idx < requests; ++request_idx) {
    request();
    std::printf(" %.0f", idle_mib());
    std::fflush(stdout);
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Kind> all = kinds();
  if (argc > 3 && std::string(argv[1]) == "--kind") return run_kind(all.at(std::atoi(argv[2])), std::atoi(argv[3]));
  const int requests = argc > 1 ? std::atoi(argv[1]) : 12;
  if (requests < 1) fail("requests must be at least 1");
  for (std::size_t kind_idx = 0; kind_idx < all.size(); ++kind_idx) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
      std::string index = std::to_string(kind_idx), count = std::to_string(requests);
      execl("/proc/self/exe", argv[0], "--kind", index.c_str(), count.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(std::string(all[kind_idx].name) + " run failed");
  }
  return 0;
}
