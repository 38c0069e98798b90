// Import of a 50-page PDF and of a 5 MB Word file through POST /workspaces/{id}/imports, and our
// PDF conversion (its extraction in a child process) and the same extraction in this process
// beside pdftotext (poppler-utils) on the same file, in the same run. Each round
// runs every measurement once, the order alternating between rounds; the medians and the
// per-round ratios against pdftotext are printed. Every result is checked, the text of each PDF
// page (pdftotext's too) against the lines written on it, so a failure cannot pass for speed.
//
//   build/bench/import_bench [rounds]     (7 by default; needs pdftotext on PATH)
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_server.h"
#include "sample_files.h"
#include "convert/convert_file.h"
#include "convert/pdf_text.h"
#include "json/convert.h"
#include "support/zip_writer.h"

extern char** environ;

namespace {

using qw::bench::make_sample_pdf;
using qw::bench::words;

constexpr int kPdfPages = 50;
constexpr std::size_t kWordFileBytes = 5 << 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "import_bench: %s\n", what.c_str());
  std::exit(1);
}

// A .docx of about `target_bytes` whose body is paragraphs of words.
std::string make_docx(std::size_t target_bytes) {
  std::mt19937 random(11);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // About 1.6 bytes of XML per byte of the deflated file.
  while (xml.size() < target_bytes * 16 / 10) xml += "<w:p><w:r><w:t>" + words(random, 40) + "</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  return qw::test::zip_entries({{"word/document.xml", xml}});
}

std::string upload_body(std::string_view filename, std::string_view bytes) {
  return "--Bnd\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + std::string(filename) +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(bytes) + "\r\n--Bnd--\r\n";
}

double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_pdftotext(const std::string& pdf_path, const std::string& text_path) {
  std::vector<std::string> args{"pdftotext", pdf_path, text_path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "pdftotext", nullptr, nullptr, argv.data(), environ) != 0) fail("pdftotext not found");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("pdftotext failed");
}

std::string_view without_trailing_spaces(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

// The lines of a page's text without the spaces at their ends, and without the blank line that may
// close the page: the words of each line and the line breaks are what the layout must keep.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.emplace_back(without_trailing_spaces(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Fails unless `pages` holds the text written on each page of `sample`, page by page.
void check_pages(const std::string& what, const qw::bench::SamplePdf& sample, const std::vector<std::string>& pages) {
  if (pages.size() != sample.page_lines.size()) {
    fail(what + ": " + std::to_string(pages.size()) + " pages instead of " + std::to_string(sample.page_lines.size()));
  }
  for (std::size_t page = 0; page < pages.size(); ++page) {
    std::vector<std::string> written;
    for (const std::string& line : sample.page_lines[page]) written.emplace_back(without_trailing_spaces(line));
    if (text_lines(pages[page]) != written) {
      fail(what + ": page " + std::to_string(page + 1) + " reads \"" + pages[page].substr(0, 120) + "\"");
    }
  }
}

// The pages of pdftotext's output, which ends every page with a form feed.
std::vector<std::string> form_feed_pages(const std::string& text) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', start)) {
    pages.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return pages;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  qw::bench::BenchServer server;
  const qw::bench::SamplePdf sample = make_sample_pdf(kPdfPages);
  const std::string& pdf = sample.bytes;
  const std::string docx = make_docx(kWordFileBytes);
  const std::string pdf_path = server.dir() + "/bench.pdf";
  const std::string text_path = server.dir() + "/bench.txt";
  std::ofstream(pdf_path, std::ios::binary) << pdf;
  auto created = server.call("POST", "/workspaces", R"({"name":"bench"})");
  if (created.status != 201) fail("cannot create a workspace");
  const std::string imports = "/workspaces/" + qw::json::value_from_json_text(created.body)->find("id")->as_string() +
                              "/imports";
  const std::string pdf_upload = upload_body("bench.pdf", pdf);
  const std::string docx_upload = upload_body("bench.docx", docx);

  // The answer's document; for the PDF its blocks must hold the pages' text.
  auto import = [&](const std::string& body, bool is_pdf) {
    auto reply = server.call("POST", imports, body, "multipart/form-data; boundary=Bnd");
    auto answer = qw::json::value_from_json_text(reply.body);
    if (reply.status != 201 || !answer || answer->find("text_status")->as_string() != "ready") {
      fail("import failed: " + reply.body.substr(0, 300));
    }
    if (!is_pdf) return;
    std::vector<std::string> pages;
    for (const auto& block : answer->find("document")->find("content")->find("blocks")->as_array()) {
      pages.push_back(block.find("text")->as_string());
    }
    check_pages("PDF import over the API", sample, pages);
  };
  struct Measure {
    const char* name;
    std::function<void()> run;
    std::vector<double> seconds;
  };
  std::vector<Measure> measures{
      {"pdftotext", [&] {
         run_pdftotext(pdf_path, text_path);
         check_pages("pdftotext", sample, form_feed_pages(file_text(text_path)));
       }, {}},
      {"PDF conversion", [&] {
         auto converted = qw::convert::convert_imported_file("bench.pdf", "application/pdf", pdf);
         if (converted.text_status != "ready") fail("conversion failed");
         std::vector<std::string> pages;
         for (const auto& block : converted.content.blocks) pages.push_back(block.text);
         check_pages("PDF conversion", sample, pages);
       }, {}},
      {"PDF extraction in process", [&] {
         auto pages = qw::convert::extract_pdf_pages(pdf);
         if (!pages) fail("extraction failed: " + pages.error());
         check_pages("PDF extraction in process", sample, *pages);
       }, {}},
      {"PDF import over the API", [&] { import(pdf_upload, true); }, {}},
      {"Word import over the API", [&] { import(docx_upload, false); }, {}},
  };
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < measures.size(); ++i) {
      Measure& m = measures[round % 2 == 0 ? i : measures.size() - 1 - i];
      m.seconds.push_back(seconds_of(m.run));
    }
  }
  std::printf("PDF: %d pages, %zu bytes; Word file: %zu bytes; %d rounds\n", kPdfPages, pdf.size(), docx.size(), rounds);
  const std::vector<double>& anchor = measures[0].seconds;
  for (const Measure& m : measures) {
    std::printf("%-26s median %8.2f ms", m.name, median(m.seconds) * 1000);
    if (&m != &measures[0] && std::string_view(m.name).starts_with("PDF")) {
      std::vector<double> ratios;
      std::printf("  ratio to pdftotext per round:");
      for (std::size_t r = 0; r < m.seconds.size(); ++r) {
        ratios.push_back(m.seconds[r] / anchor[r]);
        std::printf(" %.2f", ratios.back());
      }
      std::printf("  (median %.2f)", median(ratios));
    }
    std::printf("\n");
  }
  return 0;
}
