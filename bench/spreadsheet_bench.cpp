// Conversion of a 100,000-cell XLSX (numbers, strings and a few formulas) beside SheetJS reading
// the same file in node (XLSX.read, then sheet_to_csv of every sheet; its JIT warmed by one read
// first, and only its own time counted, not node's start). Each round runs both once, the order
// alternating between rounds; the medians and the per-round ratios are printed. Both results are
// checked, so a failure cannot pass for speed.
//
//   build/bench/spreadsheet_bench [rounds]     (7 by default; needs node and tests/peers/sheetjs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "convert/sheets/spreadsheet.h"
#include "support/zip_writer.h"

namespace {

constexpr int kRows = 10'000;
constexpr int kColumns = 10;  // 100,000 cells

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "spreadsheet_bench: %s\n", what.c_str());
  std::exit(1);
}

// Column A to E numbers, F to I shared strings, J a formula every tenth row.
std::string make_xlsx() {
  std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (int i = 0; i < 1000; ++i) strings += "<si><t>text " + std::to_string(i) + "</t></si>";
  strings += "</sst>";
  std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int row = 1; row <= kRows; ++row) {
    std::string r = std::to_string(row);
    sheet += "<row r=\"" + r + "\">";
    for (int column = 0; column < kColumns; ++column) {
      std::string ref = std::string(1, static_cast<char>('A' + column)) + r;
      if (column < 5) {
        sheet += "<c r=\"" + ref + "\"><v>" + std::to_string(row * 10 + column) + ".25</v></c>";
      } else if (column < 9 || row % 10 != 0) {
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((row + column) % 1000) + "</v></c>";
      } else {
        sheet += "<c r=\"" + ref + "\"><f>SUM(A" + r + ":E" + r + ")</f><v>1</v></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return qw::test::zip_entries({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>"},
      {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                      "</Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                              rel + "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/sharedStrings.xml", strings},
      {"xl/worksheets/sheet1.xml", sheet},
  });
}

double ours(const std::string& bytes) {
  auto start = std::chrono::steady_clock::now();
  auto result = qw::convert::convert_spreadsheet(bytes);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result) fail("conversion failed: " + result.error().message);
  const std::string& markdown = *result->content.markdown;
  // The header, the separator and one line per row.
  if (std::count(markdown.begin(), markdown.end(), '\n') != kRows + 2 + 3) fail("conversion lost rows");
  if (markdown.find("| " + std::to_string(kRows) + " | ") == std::string::npos) fail("conversion lost the last row");
  return ms;
}

double sheetjs(const std::string& script, const std::string& file) {
  std::string command = "node " + script + " " + file;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) fail("cannot run node");
  char line[256] = {};
  bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  if (pclose(pipe) != 0 || !got) fail("SheetJS failed: " + command);
  double ms = 0;
  long lines = 0, size = 0;
  if (std::sscanf(line, "%lf %ld %ld", &ms, &lines, &size) != 3 || lines < kRows) fail("SheetJS lost rows");
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const char* source = std::getenv("QW_SOURCE_DIR");
  std::string root = source != nullptr ? source : QW_SOURCE_DIR;
  std::string script = root + "/tests/peers/sheetjs/read_workbook.mjs";
  std::string bytes = make_xlsx();
  std::string file = "/tmp/qw_spreadsheet_bench_" + std::to_string(::getpid()) + ".xlsx";
  std::ofstream(file, std::ios::binary) << bytes;
  std::vector<double> our_times, their_times;
  std::printf("100,000-cell XLSX, %zu bytes\nround  ours_ms  sheetjs_ms  ratio\n", bytes.size());
  for (int round = 0; round < rounds; ++round) {
    double a, b;
    if (round % 2 == 0) {
      a = ours(bytes);
      b = sheetjs(script, file);
    } else {
      b = sheetjs(script, file);
      a = ours(bytes);
    }
    our_times.push_back(a);
    their_times.push_back(b);
    std::printf("%5d  %7.2f  %10.2f  %5.2fx\n", round + 1, a, b, b / a);
  }
  std::remove(file.c_str());
  std::printf("median %7.2f  %10.2f  %5.2fx\n", median(our_times), median(their_times),
              median(their_times) / median(our_times));
}
