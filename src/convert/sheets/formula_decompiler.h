#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

class CodePage;

// The three token layouts: BIFF5 (Excel 5.0/95 XLS: 14-bit rows carrying the relative flags, 8-bit
// columns, byte strings in the workbook's code page, 3-D references by sheet index), BIFF8 (XLS:
// 16-bit rows, 8-bit columns) and BIFF12 (XLSB: 32-bit rows, 14-bit columns, UTF-16 strings
// without a flags byte).
enum class FormulaDialect { biff5, biff8, biff12 };

// The prefix of a 3-D reference before its "!": "Sheet1", "Sheet1:Sheet3", "'A b'",
// "'[book.xls]S:[book.xls]T'". Its texts are views of what the workbook keeps once, so that the
// many XTI entries of one external workbook share its path, and formulas that name it copy it only
// into the text they write.
struct SheetPrefix {
  std::string_view lead;   // "[path]" of another workbook, inner ' doubled; empty in this workbook
  std::string_view first;  // the sheet names, inner ' doubled when quoted
  std::string_view last;   // empty when the reference names one sheet
  bool quoted = false;
};

// A sheet name as 3-D references write it: inner ' doubled, and whether it may stand unquoted.
struct SheetLabel {
  std::string text;
  bool plain;
};
SheetLabel sheet_label(std::string_view name);

// The prefix of a reference to the sheets from `first` to `last`, of another workbook when `lead`
// ("[path]", inner ' doubled) is not empty; views of the labels and the lead.
SheetPrefix sheet_range_prefix(std::string_view lead, const SheetLabel& first, const SheetLabel& last);

// What a formula's tokens refer to outside themselves.
struct FormulaContext {
  FormulaDialect dialect = FormulaDialect::biff8;
  std::uint32_t row = 0;     // the cell holding the formula: relative tokens of shared formulas
  std::uint32_t column = 0;  // (RefN, AreaN) count from it
  const std::vector<std::string>* names = nullptr;         // defined names, index 1 first
  const std::vector<SheetPrefix>* sheet_prefixes = nullptr;  // per XTI
  const std::vector<std::span<const std::string>>* external_names = nullptr;  // per XTI, index 1 first
  // BIFF5 only: the workbook's code page (Windows-1252 when none), and every sheet name by its
  // BOUNDSHEET index, which 3-D references within the workbook count by. Their XTI above is the
  // index of an EXTERNSHEET record.
  const CodePage* code_page = nullptr;
  const std::vector<std::string>* sheet_names = nullptr;
};

// The formula text (without "=") of parsed tokens (rgce) and their extra data (rgcb). Fails with
// a text naming what could not be read; unknown tokens and functions fail rather than guess.
std::expected<std::string, std::string> decompile_formula(std::string_view tokens, std::string_view extra,
                                                          const FormulaContext& context);

// A formula decompiled once for every cell that shows it (a shared formula's range): relative
// references (RefN, AreaN) count from the cell it is written at. Holds views of the context's
// names and sheet prefixes.
class DecompiledFormula {
 public:
  struct Layout;
  explicit DecompiledFormula(std::unique_ptr<const Layout> layout);
  DecompiledFormula(DecompiledFormula&&) noexcept;
  DecompiledFormula& operator=(DecompiledFormula&&) noexcept;
  ~DecompiledFormula();

  std::string text_at(std::uint32_t row, std::uint32_t column) const;

 private:
  std::unique_ptr<const Layout> layout_;
};

// As decompile_formula, for any cell of the range: text_at writes its relative references.
std::expected<DecompiledFormula, std::string> decompile_range_formula(std::string_view tokens, std::string_view extra,
                                                                      const FormulaContext& context);

// Whether a decompile failure is the refusal of a text past the formula cap, which a reader
// reports rather than passes over.
bool is_formula_too_long(std::string_view failure);

// The formulas of a sheet refused for their length, counted for the sheet's warning.
class RefusedFormulas {
 public:
  // Counts `failure` when it is a refusal for length; other failures pass unreported.
  void note(const std::string& failure);
  bool any() const { return count_ > 0; }
  // "2 formulas not read (formula text passes 1048576 bytes)"
  std::string summary() const;

 private:
  std::uint64_t count_ = 0;
  std::string reason_;
};

// A cell's own formula as its sheet shows it: the text, or none (the cell keeps its stored value)
// with a refusal for length noted.
std::string cell_formula_text(std::string_view tokens, std::string_view extra, const FormulaContext& context,
                              RefusedFormulas& refused);

// The tokens of a shared or array formula, decompiled when the first of its cells asks and written
// at each: the work is its tokens' once, however many cells show it.
struct RangeTokens {
  std::string_view tokens;
  std::string_view extra;
  std::optional<std::expected<DecompiledFormula, std::string>> decompiled = std::nullopt;

  // The text at the context's cell, or none with a refusal for length noted (once per cell).
  std::string text_at(const FormulaContext& context, RefusedFormulas& refused);
};

// A sheet name as a formula writes it: quoted with ' (inner ' doubled) unless it is a plain name.
std::string formula_sheet_name(std::string_view name);

// The prefix of a 3-D reference to the sheets from `first` to `last`: "Sheet1", "Sheet1:Sheet3",
// "'A b:C'".
std::string formula_sheet_range(const std::string& first, const std::string& last);

// The error text of a BIFF error code (0x07 → "#DIV/0!"), or none for an unknown code.
std::optional<std::string_view> biff_error_text(std::uint8_t code);

}  // namespace qw::convert
