/*
 * Renders the sheets of a workbook into one Markdown string and a JSON details array, one sheet
 * after another. The cells of a sheet are read, bounded to the rectangle that holds content, put
 * in row-major order if needed and merged into a table position by position. The Markdown string
 * is shared by the sheets, so its byte limit covers the whole output, while the cell limit applies
 * to each table. The first failure ends the conversion and discards what was written.
 */
#include "convert/sheets/spreadsheet_markdown.h"

#include <algorithm>
#include <limits>

#include "convert/sheets/cell_text.h"
#include "convert/sheets/table_cell.h"
#include "json/utf8.h"
#include "records/block_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kHeading = "## 工作表：";
constexpr std::string_view kEmptySheet = "空工作表\n\n";
constexpr std::string_view kFormulaLead = "<br>公式：";
constexpr std::string_view kCellEnd = " |";
constexpr std::string_view kSectionEnd = "\n\n";

// Starts inverted, with the first indexes at the maximum and the last at 0, so the first add sets
// both ends and an untouched Bounds reads as empty. Both ends are inclusive.
struct Bounds {
  std::uint32_t first_row = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t first_column = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t last_row = 0;
  std::uint32_t last_column = 0;
  bool empty() const { return first_row > last_row; }
  void add(std::uint32_t row, std::uint32_t column) {
    first_row = std::min(first_row, row);
    first_column = std::min(first_column, column);
    last_row = std::max(last_row, row);
    last_column = std::max(last_column, column);
  }
};

// The rectangle holding both the value range and the formula range.
Bounds table_bounds(const CellBlocks& cells) {
  Bounds bounds;
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const SheetCell& cell = cells[index];
    if (!std::holds_alternative<std::monostate>(cell.value) || !cell.formula.empty()) bounds.add(cell.row, cell.column);
  }
  return bounds;
}

// Cells at the same position compare as equal, which lets in_order accept duplicates and lets the
// stable sort keep the order they were read in.
bool cell_before(const SheetCell& a, const SheetCell& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

bool in_order(const CellBlocks& cells) {
  for (std::size_t index = 1; index < cells.size(); ++index) {
    if (cell_before(cells[index], cells[index - 1])) return false;
  }
  return true;
}

// Gives exactly one leading equals sign: "A1", "=A1" and "==A1" become "=A1", and a text of equals
// signs alone becomes "=".
std::string formula_text(std::string_view formula) {
  std::size_t first = formula.find_first_not_of('=');
  return "=" + std::string(first == std::string_view::npos ? std::string_view{} : formula.substr(first));
}

class SheetWriter {
 public:
  SheetWriter(std::string& out, const SheetLimits& limits) : out_(out), limits_(limits) {}

  // Appends the sheet's section; gives its details object, or the reader-style failure text.
  std::expected<json::Object, std::string> write(std::string_view name, CellBlocks cells) {
    std::string heading = table_cell_text(name);
    if (!fits(kHeading.size() + heading.size() + kSectionEnd.size())) {
      return std::unexpected(markdown_too_large_text(limits_));
    }
    out_ += kHeading;
    out_ += heading;
    out_ += kSectionEnd;
    json::Object sheet;
    sheet.reserve(6);  // a workbook may list hundreds of thousands of sheets
    sheet.emplace("name", json::Value(json::utf8_lossy(name)));
    Bounds bounds = table_bounds(cells);
    if (bounds.empty()) {
      if (!fits(kEmptySheet.size())) return std::unexpected(markdown_too_large_text(limits_));
      out_ += kEmptySheet;
      sheet["rows"] = 0;
      sheet["columns"] = 0;
      sheet["formula_count"] = 0;
      return sheet;
    }
    // The ends are inclusive, so rows 2 to 5 make 4. The arithmetic is 64-bit because a full sheet
    // of 1,048,576 by 16,384 has about 1.7e10 positions, past 32 bits.
    std::uint64_t rows = std::uint64_t{bounds.last_row} - bounds.first_row + 1;
    std::uint64_t columns = std::uint64_t{bounds.last_column} - bounds.first_column + 1;
    if (rows * columns > limits_.cells) return std::unexpected(table_too_large_text(limits_));
    // Later records of the same cell replace earlier ones, as a reader of the file would see them.
    // Readers mostly give their cells in order already; only the others pay for a sorted copy.
    std::uint64_t formula_count = 0;
    bool written = false;
    if (in_order(cells)) {
      written = write_table(bounds, cells, formula_count);
    } else {
      std::vector<SheetCell> sorted;
      sorted.reserve(cells.size());
      for (std::size_t index = 0; index < cells.size(); ++index) sorted.push_back(std::move(cells[index]));
      // Drops the emptied cells before sorting, so that their blocks are not held next to the
      // sorted vector and the sort's own buffer.
      cells = {};
      // Stability is what keeps the last record of a position last; write_table relies on it to
      // choose the one shown.
      std::stable_sort(sorted.begin(), sorted.end(), cell_before);
      written = write_table(bounds, sorted, formula_count);
    }
    if (!written) return std::unexpected(markdown_too_large_text(limits_));
    sheet["rows"] = rows;
    sheet["columns"] = columns;
    sheet["start_row"] = std::uint64_t{bounds.first_row} + 1;
    sheet["start_column"] = column_letters(bounds.first_column);
    sheet["formula_count"] = formula_count;
    return sheet;
  }

 private:
  // Cells: CellBlocks or a vector, in row-major order.
  template <class Cells>
  bool write_table(const Bounds& bounds, const Cells& cells, std::uint64_t& formula_count) {
    out_ += "| 行 |";
    // A 64-bit counter can step past a last column of 4,294,967,295, where a 32-bit one would wrap
    // to 0 and never end.
    for (std::uint64_t column = bounds.first_column; column <= bounds.last_column; ++column) {
      out_ += ' ';
      out_ += column_letters(static_cast<std::uint32_t>(column));
      out_ += " |";
    }
    out_ += "\n| --- |";
    for (std::uint64_t column = bounds.first_column; column <= bounds.last_column; ++column) out_ += " --- |";
    // The header is measured only once written; its length is bounded by the column count, already
    // held to the cell limit.
    if (out_.size() > limits_.markdown_bytes) return false;
    std::size_t next = 0;
    for (std::uint64_t row = bounds.first_row; row <= bounds.last_row; ++row) {
      out_ += "\n| ";
      out_ += std::to_string(row + 1);
      out_ += " |";
      for (std::uint64_t column = bounds.first_column; column <= bounds.last_column; ++column) {
        out_ += ' ';
        // Both the table and the cells run in row-major order, so next only moves forward and the
        // merge is one pass. This loop passes over cells outside the bounds, which can only be
        // ones with neither value nor formula.
        while (next < cells.size() && (cells[next].row < row || (cells[next].row == row && cells[next].column < column))) {
          ++next;
        }
        // The last of several records for this position is the one shown.
        const SheetCell* cell = nullptr;
        while (next < cells.size() && cells[next].row == row && cells[next].column == column) cell = &cells[next++];
        // A position without a cell gets just the separators. Formulas of replaced duplicates are
        // not counted, as only the chosen record gets here.
        if (cell != nullptr && !write_cell(*cell, formula_count)) return false;
        if (!fits(kCellEnd.size())) return false;
        out_ += kCellEnd;
      }
    }
    out_ += kSectionEnd;
    return out_.size() <= limits_.markdown_bytes;
  }

  // Measures the cell as it is written, U+FFFD and escapes included, before the Markdown takes it.
  bool write_cell(const SheetCell& cell, std::uint64_t& formula_count) {
    std::string value = table_cell_text(cell_value_text(cell.value));
    std::string formula = cell.formula.empty() ? std::string() : table_cell_text(formula_text(cell.formula));
    // The formula lead takes 13 bytes in UTF-8, so a 1-byte value with a 3-byte formula needs 17.
    if (!fits(value.size() + (formula.empty() ? 0 : kFormulaLead.size() + formula.size()))) return false;
    out_ += value;
    if (formula.empty()) return true;
    out_ += kFormulaLead;
    out_ += formula;
    ++formula_count;
    return true;
  }

  // The first test guards the subtraction: row leads are appended unmeasured, so the text may
  // already be past the limit, and the unsigned difference would then wrap to a huge allowance.
  bool fits(std::uint64_t more) const {
    return out_.size() <= limits_.markdown_bytes && more <= limits_.markdown_bytes - out_.size();
  }

  std::string& out_;
  const SheetLimits& limits_;
};

}  // namespace

std::expected<OfficeConversion, std::string> workbook_markdown(Workbook& workbook, const SheetLimits& limits) {
  std::string markdown;
  json::Array sheets;
  std::vector<std::string> warnings;
  std::vector<std::string> names = workbook.sheet_names();
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    const std::string lead = "工作表 " + name;  // of the sheet's failures and warnings, name unescaped
    auto cells = workbook.read_sheet(index, limits);
    if (!cells) {
      std::string_view form = cells.error().kind == SheetError::Kind::formulas ? " 公式：" : "：";
      return std::unexpected(lead + std::string(form) + cells.error().text);
    }
    for (const std::string& warning : cells->warnings) warnings.push_back(lead + "：" + warning);
    auto sheet = SheetWriter(markdown, limits).write(name, std::move(cells->cells));
    if (!sheet) return std::unexpected(lead + "：" + sheet.error());
    sheets.emplace_back(std::move(*sheet));
  }
  OfficeConversion conversion;
  // Built while markdown still holds the text; the next line moves it away.
  conversion.content = records::content_from_text(markdown);
  conversion.content.markdown = std::move(markdown);
  // Moved in, not listed: an initializer list would copy every sheet's object.
  json::Object details;
  details.emplace("formula_values", json::Value("stored"));
  details.emplace("sheets", json::Value(std::move(sheets)));
  conversion.details = std::move(details);
  conversion.warnings = std::move(warnings);
  return conversion;
}

}  // namespace qw::convert
