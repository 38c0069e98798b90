#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "convert/office_conversion.h"
#include "util/block_vector.h"

namespace qw::convert {

// The stored value of one cell, as the Markdown shows it.
struct CellNumber {
  double value;
};
struct CellBool {
  bool value;
};
struct CellText {
  std::string text;  // UTF-8
};
// A serial number under a date format: days since the epoch of the workbook's date system.
struct CellDateTime {
  double serial;
  bool date1904;
};
// A date, time or duration the file stores as ISO text (ODS, XLSX t="d"); shown as stored.
struct CellIsoText {
  std::string text;
};
struct CellError {
  std::string code;  // "#DIV/0!", "#N/A", …
};
using CellValue = std::variant<std::monostate, CellNumber, CellBool, CellText, CellDateTime, CellIsoText, CellError>;

// One stored cell; row and column count from 0. A cell with neither value nor formula is not kept.
struct SheetCell {
  std::uint32_t row;
  std::uint32_t column;
  CellValue value;
  std::string formula;  // as the file's formula text, with or without its leading "="
};

// Millions of cells are read without ever needing twice their room.
using CellBlocks = util::BlockVector<SheetCell, 4096>;

// A sheet's cells in any order, and what the reader could not read of it but went on without.
struct SheetCells {
  CellBlocks cells;
  std::vector<std::string> warnings;
};

// Why a sheet could not be read: its values, or (the cells read) one of its formulas.
struct SheetError {
  enum class Kind { values, formulas };
  Kind kind;
  std::string text;
};

// Bounds on what one conversion builds. Far above any real workbook; a few kilobytes can otherwise
// declare a used range of 1.7e10 cells.
struct SheetLimits {
  std::uint64_t cells = 10'000'000;                     // table cells of one sheet
  std::uint64_t markdown_bytes = kMaxOfficeMarkdownBytes;  // the whole Markdown
};

// Collects a sheet's cells and stops a reader once they could not fit the limits: more cells than
// a table may hold, or more text than the Markdown may (each text is shown at least once, as
// shown_bytes counts it).
class SheetBuilder {
 public:
  explicit SheetBuilder(const SheetLimits& limits) : limits_(limits) {}

  // Keeps the cell unless it has neither value nor formula; fails with the too-large text.
  std::expected<void, SheetError> add(SheetCell cell);
  // Fails as add would once `cells` more cells showing `text_bytes` more text were added; adds
  // nothing. Lets a reader refuse a repeated cell before it builds a single copy.
  std::expected<void, SheetError> make_room(std::uint64_t cells, std::uint64_t text_bytes) const;
  // Notes something of the sheet the reader left out, for the import to report.
  void warn(std::string text) { cells_.warnings.push_back(std::move(text)); }
  SheetCells take() { return std::move(cells_); }

 private:
  const SheetLimits& limits_;
  SheetCells cells_;
  std::uint64_t text_bytes_ = 0;
};

// An opened workbook: its sheet names in workbook order (hidden sheets included), and each sheet's
// cells read on demand. Not thread-safe.
class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual std::vector<std::string> sheet_names() const = 0;
  // REQUIRES: index < sheet_names().size().
  virtual std::expected<SheetCells, SheetError> read_sheet(std::size_t index, const SheetLimits& limits) = 0;
};

// The names of a reader's sheet entries (anything with a `name`), in order.
template <class Entries>
std::vector<std::string> sheet_names_of(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// The bytes of a cell's value and formula that the Markdown shows at least once: its stored text
// (a string, an ISO date or an error code) and its formula without the leading "=", counted as
// the table writes them (escaped, with U+FFFD for what is not UTF-8).
std::uint64_t shown_bytes(const CellValue& value, std::string_view formula);

// The failure text of a sheet whose table would hold more cells than the limit; readers give it
// too when a sheet stores more cells than that.
std::string table_too_large_text(const SheetLimits& limits);
std::string markdown_too_large_text(const SheetLimits& limits);

}  // namespace qw::convert
