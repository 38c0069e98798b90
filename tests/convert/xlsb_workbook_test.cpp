// An XLSB workbook built record by record after the published BIFF12 description, since no free
// tool writes XLSB formulas: cell formulas and a shared formula reach the decompiler whole.
#include "convert/sheets/xlsb_workbook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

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

// BrtBundleSheet: visibility, tab id, relationship id (0xFFFFFFFF for none), name.
std::string bundle_sheet(std::string_view name, std::optional<std::string_view> relationship_id) {
  return u32(0) + u32(1) + (relationship_id ? wide(*relationship_id) : u32(0xFFFFFFFF)) + wide(name);
}

// A workbook of one sheet, "Calc", whose records are `sheet`, stored as `sheet_entry`; after it the
// sheet entries `more_sheets`, which have no relationship.
std::string package(const std::string& sheet, std::string_view sheet_entry = "xl/worksheets/sheet1.bin",
                    const std::string& more_sheets = "") {
  Records workbook;
  workbook.record(156, bundle_sheet("Calc", "rId1"));
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.bin\"/></Relationships>";
  return test::zip_entries({{"xl/workbook.bin", workbook.bytes() + more_sheets},
                            {"xl/_rels/workbook.bin.rels", rels},
                            {std::string(sheet_entry), sheet}});
}

std::string row(std::uint32_t index) { return u32(index) + std::string(13, '\0'); }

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

// A formula that cannot be decompiled leaves its cell the stored value and no formula text; the
// cells beside it keep theirs.
TEST(XlsbWorkbook, UndecodableFormulaKeepsTheStoredValue) {
  struct Case {
    std::string_view what;
    std::string formula_record;  // after the cell and its value
  };
  const Case cases[] = {
      {"unknown token", u16(0) + formula("\xFF")},
      // PtgExp naming row 5, where no shared formula starts.
      {"missing shared formula", u16(0) + formula("\x01" + u32(4))},
      {"tokens cut short", u16(0) + u32(9) + "\x1E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records sheet;
    sheet.record(0, row(0)).record(9, cell(0) + f64(7) + c.formula_record).record(9, cell(1) + f64(2) + u16(0) + formula("\x1E" + u16(2)));
    auto result = convert_spreadsheet(package(sheet.bytes()));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result->content.markdown,
              "## 工作表：Calc\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | 7 | 2<br>公式：=2 |\n\n");
  }
}

// Formulas past the formula cap, a cell's own (A1) and a shared one's two cells (A2, A3), keep their
// values, and the sheet says how many it left out; the shared one is refused once for both.
TEST(XlsbWorkbook, FormulasPastTheCapAreCounted) {
  // 1+1+…+1: two bytes of text for four of tokens, past 1 MiB of text.
  std::string one = "\x1E" + u16(1);
  std::string long_sum = one;
  for (int i = 1; i < 600000; ++i) long_sum += one + "\x03";
  std::string expand_row_2 = "\x01" + u32(1);
  Records sheet;
  sheet.record(0, row(0))
      .record(9, cell(0) + f64(1) + u16(0) + formula(long_sum))
      .record(9, cell(1) + f64(2) + u16(0) + formula("\x1E" + u16(2)))
      .record(0, row(1))
      .record(9, cell(0) + f64(3) + u16(0) + formula(expand_row_2))
      .record(426, u32(1) + u32(2) + u32(0) + u32(0) + formula(long_sum))
      .record(0, row(2))
      .record(9, cell(0) + f64(4) + u16(0) + formula(expand_row_2));
  auto result = convert_spreadsheet(package(sheet.bytes()));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->warnings,
            std::vector<std::string>{"工作表 Calc：XLSB: 3 formulas not read (formula text passes 1048576 bytes)"});
  EXPECT_EQ(*result->content.markdown,
            "## 工作表：Calc\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | 1 | 2<br>公式：=2 |\n| 2 | 3 |  |\n"
            "| 3 | 4 |  |\n\n");
}

TEST(XlsbWorkbook, StaleSheetEntriesAreEmptySheets) {
  Records sheet;
  sheet.record(0, row(0)).record(5, cell(0) + f64(1));
  Records stale;
  stale.record(156, bundle_sheet("Module", std::nullopt)).record(156, bundle_sheet("Old", "rId9"));
  auto result = convert_spreadsheet(package(sheet.bytes(), "xl/worksheets/sheet1.bin", stale.bytes()));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result->content.markdown,
            "## 工作表：Calc\n\n| 行 | A |\n| --- | --- |\n| 1 | 1 |\n\n"
            "## 工作表：Module\n\n空工作表\n\n## 工作表：Old\n\n空工作表\n\n");
}

TEST(XlsbWorkbook, PartNamesIgnoreLetterCase) {
  Records sheet;
  sheet.record(0, row(0)).record(5, cell(0) + f64(1));
  auto result = convert_spreadsheet(package(sheet.bytes(), "XL/Worksheets/Sheet1.BIN"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result->content.markdown, "## 工作表：Calc\n\n| 行 | A |\n| --- | --- |\n| 1 | 1 |\n\n");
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
