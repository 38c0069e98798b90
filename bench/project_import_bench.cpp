// Batch import of 1,000 small Markdown files and 20 PDFs in one request to POST
// /projects/{id}/imports, beside the same batch sent again to a project that already holds it
// (every file "unchanged"). Each round imports a new project and re-imports the previous round's,
// the order alternating between rounds; the medians and the per-round ratios are printed. Every
// answer is checked, so a failure cannot pass for speed.
//
//   build/bench/project_import_bench [rounds]     (5 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_server.h"
#include "json/convert.h"
#include "sample_files.h"

namespace {

constexpr int kMarkdownFiles = 1000;
constexpr int kPdfFiles = 20;
constexpr int kPdfPages = 5;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "project_import_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string part(std::string_view name, std::string_view bytes) {
  return "--Bnd\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(bytes) +
         "\r\n";
}

// The manifest and the files, in folders of 50 Markdown files each.
std::string batch_body() {
  std::mt19937 random(5);
  std::string manifest = R"({"files":[)";
  std::string parts;
  for (int i = 0; i < kMarkdownFiles + kPdfFiles; ++i) {
    bool pdf = i >= kMarkdownFiles;
    std::string field = "f" + std::to_string(i);
    std::string path = pdf ? "papers/paper" + std::to_string(i) + ".pdf"
                           : "notes/d" + std::to_string(i / 50) + "/note" + std::to_string(i) + ".md";
    manifest += (i ? "," : "") + std::string(R"({"field":")") + field + R"(","path":")" + path + R"("})";
    parts += part(field, pdf ? qw::bench::make_pdf(kPdfPages) : "# Note " + std::to_string(i) + "\n\n" +
                                                                      qw::bench::words(random, 30) + "\n");
  }
  return part("manifest", manifest + "]}") + parts + "--Bnd--\r\n";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  qw::bench::BenchServer server;
  auto created = server.call("POST", "/workspaces", R"({"name":"bench"})");
  if (created.status != 201) fail("cannot create a workspace");
  const std::string workspace = qw::json::value_from_json_text(created.body)->find("id")->as_string();
  const std::string body = batch_body();
  std::printf("batch: %d Markdown files, %d PDFs of %d pages, %zu bytes\n", kMarkdownFiles, kPdfFiles, kPdfPages,
              body.size());

  auto new_project = [&] {
    auto reply = server.call("POST", "/workspaces/" + workspace + "/projects", R"({"name":"p"})");
    if (reply.status != 201) fail("cannot create a project");
    return qw::json::value_from_json_text(reply.body)->find("id")->as_string();
  };
  // Seconds for one batch; every result must have `want` as its status.
  auto import = [&](const std::string& project, std::string_view want) {
    auto start = std::chrono::steady_clock::now();
    auto reply = server.call("POST", "/projects/" + project + "/imports", body, "multipart/form-data; boundary=Bnd");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto answer = qw::json::value_from_json_text(reply.body);
    if (reply.status != 200 || !answer) fail("import failed: " + reply.body.substr(0, 300));
    const auto& results = answer->find("results")->as_array();
    if (results.size() != kMarkdownFiles + kPdfFiles) fail("wrong number of results");
    for (const auto& result : results) {
      if (result.find("status")->as_string() != want) fail("unexpected result: " + qw::json::to_json_text(result));
      if (result.find("entry")->find("text_status")->as_string() != "ready") fail("a file was not read");
    }
    return seconds;
  };

  std::string previous = new_project();
  import(previous, "imported");  // warm-up, and the project the first round re-imports
  std::vector<double> first, again, ratios;
  for (int round = 0; round < rounds; ++round) {
    std::string project = new_project();
    double first_seconds, again_seconds;
    if (round % 2 == 0) {
      first_seconds = import(project, "imported");
      again_seconds = import(previous, "unchanged");
    } else {
      again_seconds = import(previous, "unchanged");
      first_seconds = import(project, "imported");
    }
    first.push_back(first_seconds);
    again.push_back(again_seconds);
    ratios.push_back(again_seconds / first_seconds);
    std::printf("round %d: first import %.3f s, unchanged re-import %.3f s, ratio %.3f\n", round, first_seconds,
                again_seconds, ratios.back());
    previous = project;
  }
  std::printf("median: first import %.3f s, unchanged re-import %.3f s, ratio %.3f\n", median(first), median(again),
              median(ratios));
}
