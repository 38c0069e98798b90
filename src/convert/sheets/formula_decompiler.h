#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// The two token layouts: BIFF8 (XLS: 16-bit rows, 8-bit columns) and BIFF12 (XLSB: 32-bit rows,
// 14-bit columns, UTF-16 strings without a flags byte).
enum class FormulaDialect { biff8, biff12 };

// What a formula's tokens refer to outside themselves.
struct FormulaContext {
  FormulaDialect dialect = FormulaDialect::biff8;
  std::uint32_t row = 0;     // the cell holding the formula: relative tokens of shared formulas
  std::uint32_t column = 0;  // (RefN, AreaN) count from it
  const std::vector<std::string>* names = nullptr;         // defined names, index 1 first
  const std::vector<std::string>* sheet_prefixes = nullptr;  // per XTI: "Sheet1", "'A b'", "Sheet1:Sheet3"
  const std::vector<std::vector<std::string>>* external_names = nullptr;  // per XTI, index 1 first
};

// The formula text (without "=") of parsed tokens (rgce) and their extra data (rgcb). Fails with
// a text naming what could not be read; unknown tokens and functions fail rather than guess.
std::expected<std::string, std::string> decompile_formula(std::string_view tokens, std::string_view extra,
                                                          const FormulaContext& context);

// A sheet name as a formula writes it: quoted with ' (inner ' doubled) unless it is a plain name.
std::string formula_sheet_name(std::string_view name);

// The error text of a BIFF error code (0x07 → "#DIV/0!"), or none for an unknown code.
std::optional<std::string_view> biff_error_text(std::uint8_t code);

}  // namespace qw::convert
