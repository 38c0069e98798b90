#include "convert/sheets/spreadsheet_markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/utf8.h"

namespace qw::convert {
namespace {

// One sheet of cells handed to the writer as they are, with no reader limits in front of it.
class OneSheet final : public Workbook {
 public:
  OneSheet(std::string name, SheetCell cell) : name_(std::move(name)), cell_(std::move(cell)) {}
  std::vector<std::string> sheet_names() const override { return {name_}; }
  std::expected<SheetCells, SheetError> read_sheet(std::size_t, const SheetLimits&) override {
    SheetCells cells;
    cells.cells.push_back(cell_);
    return cells;
  }

 private:
  std::string name_;
  SheetCell cell_;
};

// The Markdown limit counts what is written: escapes, "<br>" and U+FFFD for every byte that is
// not UTF-8, in cells, formulas and the sheet's heading.
TEST(WorkbookMarkdown, LimitCountsTheBytesAsWritten) {
  struct Case {
    std::string_view name;
    std::string sheet;
    SheetCell cell;
    std::string_view markdown;
  };
  const Case cases[] = {
      {"invalid text", "S", {0, 0, CellText{"\xFF\xFF\xFF"}, {}},
       "## 工作表：S\n\n| 行 | A |\n| --- | --- |\n| 1 | \uFFFD\uFFFD\uFFFD |\n\n"},
      {"cut sequence", "S", {0, 0, CellText{"a\xE4\xB8"}, {}},
       "## 工作表：S\n\n| 行 | A |\n| --- | --- |\n| 1 | a\uFFFD |\n\n"},
      {"invalid formula", "S", {0, 0, CellNumber{1}, "\xC0\xC0"},
       "## 工作表：S\n\n| 行 | A |\n| --- | --- |\n| 1 | 1<br>公式：=\uFFFD\uFFFD |\n\n"},
      {"invalid sheet name", "\xFE\xFE", {0, 0, CellNumber{1}, {}},
       "## 工作表：\uFFFD\uFFFD\n\n| 行 | A |\n| --- | --- |\n| 1 | 1 |\n\n"},
      {"escapes and breaks", "S", {0, 0, CellText{"*\n|"}, {}},
       "## 工作表：S\n\n| 行 | A |\n| --- | --- |\n| 1 | \\*<br>\\| |\n\n"},
      {"empty sheet", "S", {0, 0, CellValue{}, {}}, "## 工作表：S\n\n空工作表\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneSheet workbook(c.sheet, c.cell);
    auto fits = workbook_markdown(workbook, SheetLimits{100, c.markdown.size()});
    ASSERT_TRUE(fits.has_value()) << fits.error();
    EXPECT_EQ(fits->content.markdown, c.markdown);
    EXPECT_TRUE(util::is_valid_utf8(*fits->content.markdown));

    auto over = workbook_markdown(workbook, SheetLimits{100, c.markdown.size() - 1});
    if (over.has_value()) {
      ADD_FAILURE() << "fits one byte short";
      continue;
    }
    EXPECT_TRUE(over.error().ends_with("：Markdown too large: more than " + std::to_string(c.markdown.size() - 1) + " bytes"))
        << over.error();
  }
}

}  // namespace
}  // namespace qw::convert
