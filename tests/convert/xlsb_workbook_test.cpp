// An XLSB workbook built record by record after the published BIFF12 description, since no free
// tool writes XLSB formulas: cell formulas and a shared formula reach the decompiler whole.
#include "convert/sheets/xlsb_workbook.h"

#include <gtest/gtest.h>

#include <cstring>

#include "convert/sheets/spreadsheet.h"
#include "support/zip_writer.h"

namespace qw::convert {
namespace {

class Records {
 public:
  Records& record(std::uint32_t type, const std::string& data) {
    varint(type);
    varint(static_cast<std::uint32_t>(data.size()));
    out_ += data;
    return *this;
  }
  const std::string& bytes() const { return out_; }

 private:
  void varint(std::uint32_t v) {
    do {
      auto byte = static_cast<char>(v & 0x7F);
      v >>= 7;
      out_ += static_cast<char>(byte | (v != 0 ? 0x80 : 0));
    } while (v != 0);
  }
  std::string out_;
};

std::string u16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(static_cast<std::uint16_t>(v >> 16)); }
std::string f64(double d) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &d, 8);
  return out;
}
std::string wide(std::string_view ascii) {
  std::string out = u32(static_cast<std::uint32_t>(ascii.size()));
  for (char c : ascii) out += u16(static_cast<std::uint8_t>(c));
  return out;
}
// CellParsedFormula: token length, tokens, extra length (none here).
std::string formula(const std::string& tokens) { return u32(static_cast<std::uint32_t>(tokens.size())) + tokens + u32(0); }
std::string cell(std::uint32_t column) { return u32(column) + u32(0); }

// A workbook of one sheet, "Calc", whose records are `sheet`.
std::string package(const std::string& sheet) {
  Records workbook;
  workbook.record(156, u32(0) + u32(1) + wide("rId1") + wide("Calc"));
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.bin\"/></Relationships>";
  return test::zip_entries(
      {{"xl/workbook.bin", workbook.bytes()}, {"xl/_rels/workbook.bin.rels", rels}, {"xl/worksheets/sheet1.bin", sheet}});
}

std::string build_workbook() {
  std::string a1_times_2 = "\x24" + u32(0) + u16(0xC000) + "\x1E" + u16(2) + "\x05";
  std::string string_x = "\x17" + u16(1) + u16('x');
  std::string expand_row_2 = "\x01" + u32(1);
  // PtgRefN: one row up, same column, both relative.
  std::string row_above = "\x2C" + u32(0xFFFFFFFF) + u16(0xC000);
  Records sheet;
  sheet.record(0, u32(0) + std::string(13, '\0'))
      .record(5, cell(0) + f64(2.5))
      .record(9, cell(1) + f64(5) + u16(0) + formula(a1_times_2))
      .record(8, cell(2) + wide("x") + u16(0) + formula(string_x))
      .record(0, u32(1) + std::string(13, '\0'))
      .record(9, cell(0) + f64(3) + u16(0) + formula(expand_row_2))
      .record(426, u32(1) + u32(2) + u32(0) + u32(0) + formula(row_above))
      .record(0, u32(2) + std::string(13, '\0'))
      .record(9, cell(0) + f64(3) + u16(0) + formula(expand_row_2))
      // The short form: no column, the next one after the cell before.
      .record(16, u32(0) + f64(-1));
  return package(sheet.bytes());
}

TEST(XlsbWorkbook, FormulasFromRecords) {
  auto result = convert_spreadsheet(build_workbook());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result->content.markdown,
            "## 工作表：Calc\n\n| 行 | A | B | C |\n| --- | --- | --- | --- |\n"
            "| 1 | 2.5 | 5<br>公式：=A1\\*2 | x<br>公式：=\"x\" |\n"
            "| 2 | 3<br>公式：=A1 |  |  |\n"
            "| 3 | 3<br>公式：=A2 | -1 |  |\n\n");
}

TEST(XlsbWorkbook, UnreadableFormulaFailsInTheFormulaForm) {
  Records sheet;
  sheet.record(0, u32(0) + std::string(13, '\0')).record(9, cell(0) + f64(1) + u16(0) + formula("\xFF"));
  auto result = convert_spreadsheet(package(sheet.bytes()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "工作表 Calc 公式：cell A1: formula holds an unknown token 255");
}

TEST(XlsbWorkbook, RecordReaderStopsAtACutRecord) {
  Records records;
  records.record(7, "abc").record(426, "de");
  std::string cut = records.bytes().substr(0, records.bytes().size() - 1);
  Biff12Reader reader(cut);
  auto first = reader.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->type, 7u);
  EXPECT_EQ(first->data, "abc");
  EXPECT_FALSE(reader.next().has_value());
}

}  // namespace
}  // namespace qw::convert
