// Export and restore of a workspace of 2,000 documents, 5,000 relations and 200 assets (50 MB of
// asset bytes) over the API: POST /workspaces/import, GET /workspaces/{id}/export and GET
// /workspaces/{id}/export.zip, each beside an in-process anchor on the same archive (reading the
// archive JSON for the restore, writing it for the JSON export, and writing it plus deflating the
// asset bytes with libzip for the zip). Each round restores into a fresh database and runs every
// measurement once, the order alternating between rounds; medians and per-round ratios against
// the anchors are printed, after the peak resident size of a fresh process that builds the zip
// from an archive it holds, then does one restore, one JSON export and one zip export (also
// alone: transfer_bench --memory). Every answer is checked, so a failure cannot pass for speed.
//
//   build/bench/transfer_bench [rounds]     (5 by default)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_server.h"
#include "sample_archive.h"
#include "json/convert.h"
#include "records/workspace_archive.h"
#include "transfer/export_zip.h"
#include "util/base64.h"
#include "util/memory_return.h"

namespace {

constexpr int kDocuments = qw::bench::kArchiveDocuments;
constexpr int kRelations = qw::bench::kArchiveRelations;
constexpr int kAssets = qw::bench::kArchiveAssets;
constexpr std::size_t kAssetBytes = qw::bench::kArchiveAssetBytes;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "transfer_bench: %s\n", what.c_str());
  std::exit(1);
}

qw::records::WorkspaceArchive make_archive() { return qw::bench::make_sample_archive(); }

double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void expect_status(const qw::test::Reply& reply, long status, const char* what) {
  if (reply.status != status) fail(std::string(what) + " answered " + std::to_string(reply.status) + ": " + reply.body.substr(0, 300));
}

// The zip's own work without the database or HTTP: the pretty archive and the decoded assets
// deflated at level 6 into memory.
std::size_t zip_anchor(const qw::records::WorkspaceArchive& archive) {
  std::vector<std::string> held;
  held.reserve(archive.assets.size() + 1);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_keep(buffer);
  auto add = [&](const std::string& name, std::string data) {
    held.push_back(std::move(data));
    zip_int64_t index = zip_file_add(zip, name.c_str(), zip_source_buffer(zip, held.back().data(), held.back().size(), 0), 0);
    zip_set_file_compression(zip, index, ZIP_CM_DEFLATE, 6);
  };
  add("workspace.json", qw::records::write_workspace_archive_pretty(archive));
  for (const auto& asset : archive.assets) {
    auto bytes = qw::util::decode_base64(asset.data_base64);
    add("assets/" + asset.id, std::string(bytes->begin(), bytes->end()));
  }
  if (zip_close(zip) != 0) fail("anchor zip");
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return stat.size;
}

struct Measure {
  const char* name;
  const char* anchor_name;
  std::function<void()> run;
  std::function<void()> anchor;
  std::vector<double> seconds;
  std::vector<double> anchor_seconds;
};

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  fail("no " + field + " in /proc/self/status");
}

// Lowers the peak resident size to the current one, so that the next step's peak is its own.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The zip built in this process from an archive it holds, without the database or HTTP: what the
// build adds to the archive, set beside the zip and one asset.
void report_zip_build_memory(const qw::records::WorkspaceArchive& archive) {
  malloc_trim(0);
  const long before = status_kib("VmRSS");
  reset_peak();
  auto zip = qw::transfer::build_export_zip(archive);
  if (!zip) fail("zip build: " + zip.error().message);
  const long peak = status_kib("VmHWM");
  const double mib = 1024.0 * 1024.0;
  std::printf("zip build alone: resident %.0f MiB with the archive, peak %.0f MiB (+%.0f); zip %.0f MiB, largest asset %.2f MiB\n",
              before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, zip->size() / mib, kAssetBytes / mib);
}

// One restore and both exports, in a process of their own (started with --memory), so that no
// earlier round counts towards the peak. Each step's peak is measured from the resident size
// before it; the zip export's is set beside what it may hold: the archive, the finished zip (and
// the client's copy of it, in this same process) and one asset.
int report_peak_memory() {
  long start = peak_kib();
  qw::records::WorkspaceArchive archive = make_archive();
  const std::string text = qw::json::to_json_text(archive);
  const std::string id = archive.workspace.id;
  report_zip_build_memory(archive);
  archive = {};
  long before = peak_kib();
  qw::bench::BenchServer server;
  expect_status(server.call("POST", "/workspaces/import", text), 201, "restore");
  long after_restore = peak_kib();
  expect_status(server.call("GET", "/workspaces/" + id + "/export"), 200, "export");
  long after_export = peak_kib();
  // What earlier steps freed goes back first, so that the archive the export loads counts.
  malloc_trim(0);
  const long zip_before = status_kib("VmRSS");
  reset_peak();
  auto zip = server.call("GET", "/workspaces/" + id + "/export.zip");
  expect_status(zip, 200, "zip export");
  const long zip_peak = status_kib("VmHWM");
  long after_zip = peak_kib();
  std::printf("peak resident size (MiB, server and client in one process): at start %.0f; archive built %.0f; "
              "after restore %.0f; after JSON export %.0f; after zip export %.0f\n",
              start / 1024.0, before / 1024.0, after_restore / 1024.0, after_export / 1024.0, after_zip / 1024.0);
  const double mib = 1024.0 * 1024.0;
  std::printf("zip export alone: resident %.0f MiB before, peak %.0f MiB (+%.0f); archive text %.0f MiB, zip %.0f MiB "
              "(held by the server and by the client), largest asset %.2f MiB\n",
              zip_before / 1024.0, zip_peak / 1024.0, (zip_peak - zip_before) / 1024.0, text.size() / mib,
              zip.body.size() / mib, kAssetBytes / mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qw::util::keep_large_blocks_returnable();  // as the server does at its start
  if (argc > 1 && std::string(argv[1]) == "--memory") return report_peak_memory();
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) fail("rounds must be at least 1");
  // First, while this process is still small: a child inherits its parent's peak at the fork.
  pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", argv[0], "--memory", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("memory run failed");
  qw::records::WorkspaceArchive archive = make_archive();
  const std::string text = qw::json::to_json_text(archive);
  const std::string& id = archive.workspace.id;

  std::unique_ptr<qw::bench::BenchServer> server;
  std::size_t json_bytes = 0, zip_bytes = 0;
  std::vector<Measure> measures;
  measures.push_back({"restore", "parse archive",
                      [&] {
                        server = std::make_unique<qw::bench::BenchServer>();
                        expect_status(server->call("POST", "/workspaces/import", text), 201, "restore");
                      },
                      [&] {
                        if (!qw::json::from_json_text<qw::records::WorkspaceArchive>(text)) fail("anchor parse");
                      }});
  measures.push_back({"export JSON", "write archive",
                      [&] {
                        auto reply = server->call("GET", "/workspaces/" + id + "/export");
                        expect_status(reply, 200, "export");
                        if (reply.body != text) fail("export differs from the restored archive");
                        json_bytes = reply.body.size();
                      },
                      [&] {
                        if (qw::json::to_json_text(archive).size() != text.size()) fail("anchor write");
                      }});
  measures.push_back({"export zip", "deflate archive+assets",
                      [&] {
                        auto reply = server->call("GET", "/workspaces/" + id + "/export.zip");
                        expect_status(reply, 200, "zip export");
                        if (reply.body.compare(0, 4, "PK\x03\x04") != 0) fail("zip export is no zip");
                        zip_bytes = reply.body.size();
                      },
                      [&] {
                        if (zip_anchor(archive) == 0) fail("anchor zip");
                      }});

  for (int round = 0; round < rounds; ++round) {
    // The restore must come first in each round (the exports read what it stored); the anchors
    // go before their measure in even rounds and after it in odd ones.
    for (Measure& m : measures) {
      bool anchor_first = round % 2 == 0;
      if (anchor_first) m.anchor_seconds.push_back(seconds_of(m.anchor));
      m.seconds.push_back(seconds_of(m.run));
      if (!anchor_first) m.anchor_seconds.push_back(seconds_of(m.anchor));
    }
    server.reset();
  }

  std::printf("archive: %d documents, %d relations, %d assets of %zu bytes; JSON %zu bytes, zip %zu bytes; %d rounds\n",
              kDocuments, kRelations, kAssets, kAssetBytes, json_bytes, zip_bytes, rounds);
  for (const Measure& m : measures) {
    std::printf("%-12s median %8.1f ms   %-24s median %8.1f ms   ratio per round:", m.name, median(m.seconds) * 1000,
                m.anchor_name, median(m.anchor_seconds) * 1000);
    std::vector<double> ratios;
    for (std::size_t r = 0; r < m.seconds.size(); ++r) {
      ratios.push_back(m.seconds[r] / m.anchor_seconds[r]);
      std::printf(" %.2f", ratios.back());
    }
    std::printf("  (median %.2f)\n", median(ratios));
  }
  return 0;
}
