#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/sheets/code_page.h"
#include "convert/sheets/formula_decompiler.h"
#include "convert/sheets/workbook.h"

namespace qw::convert {

class ByteCursor;

// The two record layouts of XLS workbook streams read here: Excel 5.0/95 (BIFF5 and BIFF7, which
// share one layout) and Excel 97 and later (BIFF8).
enum class BiffVersion { biff5, biff8 };

// A sheet of the workbook: its name and the offset of its BOF in the workbook stream.
struct XlsSheetEntry {
  std::string name;
  std::uint32_t offset;
};

// A workbook that 3-D references and external names point into: BIFF8 a SUPBOOK, BIFF5 an
// EXTERNSHEET record (its one sheet the prefix it gives).
struct XlsBook {
  std::string lead;  // "[path]" of another workbook, inner ' doubled; else empty
  std::vector<SheetLabel> sheets;
  std::vector<std::string> names;  // the EXTERNNAME records after it
};

// What the sheets of an XLS workbook share: strings, formats, names, the sheets 3-D references
// name, and how the workbook writes its strings. Moved, never copied: the prefixes and external
// names of each XTI are views of its books and sheet labels.
struct XlsGlobals {
  XlsGlobals() = default;
  XlsGlobals(XlsGlobals&&) = default;
  XlsGlobals& operator=(XlsGlobals&&) = default;

  BiffVersion version = BiffVersion::biff8;
  CodePage code_page;                         // BIFF5's byte strings; BIFF8 strings carry their own
  std::vector<XlsSheetEntry> sheets;          // worksheets, chart and macro sheets; VBA modules left out
  std::vector<std::string> boundsheet_names;  // every BOUNDSHEET, modules included
  std::vector<std::string> strings;           // the shared strings (BIFF8)
  std::map<std::uint16_t, std::string> formats;
  std::vector<std::uint16_t> xf_formats;  // XF index → format id
  bool date1904 = false;
  std::vector<std::string> names;
  std::vector<XlsBook> books;
  std::vector<SheetLabel> sheet_labels;                      // of `sheets`
  std::vector<SheetPrefix> sheet_prefixes;                   // per XTI (BIFF5: per EXTERNSHEET record)
  std::vector<std::span<const std::string>> external_names;  // per XTI, the same

  bool is_date(std::uint16_t xf) const;
  // A NUMBER, RK or formula result: a date-time under a date format, else the number.
  CellValue number(double value, std::uint16_t xf) const;

  // A string as the workbook writes it, after its length: BIFF8 a flags byte and one- or two-byte
  // characters, BIFF5 bytes in the code page.
  std::optional<std::string> characters(ByteCursor& in, std::size_t count) const;
  // A string with an 8-bit length (short) or a 16-bit one (long) before its characters.
  std::optional<std::string> short_string(ByteCursor& in) const;
  std::optional<std::string> long_string(ByteCursor& in) const;
};

// Reads the globals substream at the start of a workbook stream (up to its EOF). Fails for a
// stream that does not start with a BIFF5 or BIFF8 BOF, for an encrypted workbook, and for
// globals without EOF.
std::expected<XlsGlobals, std::string> read_xls_globals(std::string_view stream);

// "XLS: " and the text: the prefix of every failure of the XLS reader.
std::string xls_failure_text(std::string text);

}  // namespace qw::convert
