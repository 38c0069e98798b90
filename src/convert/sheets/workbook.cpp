/*
 * Measures and collects cells against the sheet limits, so a reader stops early instead of
 * gathering a table that could not be written. shown_bytes gives a lower bound on a cell's text,
 * SheetBuilder adds those up, and make_room asks the same question ahead of a run of copies.
 */
#include "convert/sheets/workbook.h"

#include <algorithm>

#include "convert/sheets/table_cell.h"

namespace qw::convert {

std::string table_too_large_text(const SheetLimits& limits) {
  return "table too large: more than " + std::to_string(limits.cells) + " cells";
}

std::string markdown_too_large_text(const SheetLimits& limits) {
  return "Markdown too large: more than " + std::to_string(limits.markdown_bytes) + " bytes";
}

std::uint64_t shown_bytes(const CellValue& value, std::string_view formula) {
  std::uint64_t bytes = 0;
  if (const auto* text = std::get_if<CellText>(&value)) bytes += table_cell_bytes(text->text);
  if (const auto* iso = std::get_if<CellIsoText>(&value)) bytes += table_cell_bytes(iso->text);
  if (const auto* error = std::get_if<CellError>(&value)) bytes += table_cell_bytes(error->code);
  std::size_t shown = formula.find_first_not_of('=');
  if (shown != std::string_view::npos) bytes += table_cell_bytes(formula.substr(shown));
  return bytes;
}

std::expected<void, SheetError> SheetBuilder::make_room(std::uint64_t cells, std::uint64_t text_bytes) const {
  // The min keeps the unsigned difference from wrapping. With a limit of 10 and 8 cells kept, 2
  // more pass and 3 fail.
  if (cells > limits_.cells - std::min<std::uint64_t>(cells_.cells.size(), limits_.cells)) {
    return std::unexpected(SheetError{SheetError::Kind::values, table_too_large_text(limits_)});
  }
  if (text_bytes > limits_.markdown_bytes - std::min(text_bytes_, limits_.markdown_bytes)) {
    return std::unexpected(SheetError{SheetError::Kind::values, markdown_too_large_text(limits_)});
  }
  return {};
}

std::expected<void, SheetError> SheetBuilder::add(SheetCell cell) {
  bool has_value = !std::holds_alternative<std::monostate>(cell.value);
  if (!has_value && cell.formula.empty()) return {};
  if (cells_.cells.size() >= limits_.cells) {
    return std::unexpected(SheetError{SheetError::Kind::values, table_too_large_text(limits_)});
  }
  // Counted before the test and kept on refusal, so after a text failure later cells with content
  // fail as well. That is why make_room clamps text_bytes_.
  text_bytes_ += shown_bytes(cell.value, cell.formula);
  if (text_bytes_ > limits_.markdown_bytes) {
    return std::unexpected(SheetError{SheetError::Kind::values, markdown_too_large_text(limits_)});
  }
  cells_.cells.push_back(std::move(cell));
  return {};
}

}  // namespace qw::convert
