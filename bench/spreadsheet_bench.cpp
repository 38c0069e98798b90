// Conversion of a 100,000-cell workbook (numbers, strings and a few formulas) beside SheetJS reading
// the same file in node (XLSX.read, then sheet_to_csv of every sheet; its JIT warmed by one read
// first, and only its own time counted, not node's start). The workbook is generated as XLSX and
// written again by SheetJS as XLS (BIFF8) and as Excel 5.0/95 (BIFF5). Each round runs both
// readers once, the order alternating between rounds; every round's times and ratio (ours /
// SheetJS) are printed, then the medians of the times and of the ratios. Both results are checked,
// so a failure cannot pass for speed.
//
//   build/bench/spreadsheet_bench [rounds]     (7 by default; needs node and tests/peers/sheetjs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "alternating.h"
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
  return qw::bench::timed([&] {
    auto result = qw::convert::convert_spreadsheet(bytes);
    if (!result) fail("conversion failed: " + result.error().message);
    const std::string& markdown = *result->content.markdown;
    // The heading, an empty line, the header, the separator and one line per row.
    if (std::count(markdown.begin(), markdown.end(), '\n') != kRows + 2 + 3) fail("conversion lost rows");
    if (markdown.find("| " + std::to_string(kRows) + " | ") == std::string::npos) fail("conversion lost the last row");
    return true;
  });
}

void run_node(const std::string& command, char (&line)[256]) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) fail("cannot run node");
  line[0] = '\0';
  if (std::fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
  if (pclose(pipe) != 0) fail("node failed: " + command);
}

// SheetJS's own time of one read, in seconds.
double sheetjs(const std::string& script, const std::string& file) {
  char line[256];
  run_node("node " + script + " " + file, line);
  double ms = 0;
  long lines = 0, size = 0;
  if (std::sscanf(line, "%lf %ld %ld", &ms, &lines, &size) != 3 || lines < kRows) fail("SheetJS lost rows");
  return ms / 1e3;
}

std::string read_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const char* source = std::getenv("QW_SOURCE_DIR");
  std::string root = source != nullptr ? source : QW_SOURCE_DIR;
  std::string peer = root + "/tests/peers/sheetjs/";
  std::string base = "/tmp/qw_spreadsheet_bench_" + std::to_string(::getpid());
  std::string xlsx = base + ".xlsx";
  std::ofstream(xlsx, std::ios::binary) << make_xlsx();
  struct Input {
    std::string label;
    std::string file;
    std::string book_type;  // SheetJS writes the XLSX again in it; empty for the XLSX itself
  };
  const Input inputs[] = {{"XLSX", xlsx, ""}, {"XLS (BIFF8)", base + ".xls", "biff8"},
                          {"Excel 5.0/95 (BIFF5)", base + "_95.xls", "biff5"}};
  char line[256];
  for (const Input& input : inputs) {
    if (!input.book_type.empty()) {
      run_node("node " + peer + "write_workbook.mjs " + xlsx + " " + input.file + " " + input.book_type, line);
    }
  }
  for (const Input& input : inputs) {
    std::string bytes = read_file(input.file);
    qw::bench::alternate("100,000-cell " + input.label + ", " + std::to_string(bytes.size()) + " bytes (anchor: SheetJS)",
                         rounds, [&] { return ours(bytes); },
                         [&] { return sheetjs(peer + "read_workbook.mjs", input.file); });
  }
  for (const Input& input : inputs) std::remove(input.file.c_str());
}
