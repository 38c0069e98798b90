#include "convert/sheets/workbook.h"

namespace qw::convert {

std::string table_too_large_text(const SheetLimits& limits) {
  return "table too large: more than " + std::to_string(limits.cells) + " cells";
}

std::string markdown_too_large_text(const SheetLimits& limits) {
  return "Markdown too large: more than " + std::to_string(limits.markdown_bytes) + " bytes";
}

std::expected<void, SheetError> SheetBuilder::add(SheetCell cell) {
  bool has_value = !std::holds_alternative<std::monostate>(cell.value);
  if (!has_value && cell.formula.empty()) return {};
  if (cells_.cells.size() >= limits_.cells) {
    return std::unexpected(SheetError{SheetError::Kind::values, table_too_large_text(limits_)});
  }
  if (auto* text = std::get_if<CellText>(&cell.value)) text_bytes_ += text->text.size();
  std::size_t shown = cell.formula.find_first_not_of('=');
  if (shown != std::string::npos) text_bytes_ += cell.formula.size() - shown;
  if (text_bytes_ > limits_.markdown_bytes) {
    return std::unexpected(SheetError{SheetError::Kind::values, markdown_too_large_text(limits_)});
  }
  cells_.cells.push_back(std::move(cell));
  return {};
}

}  // namespace qw::convert
