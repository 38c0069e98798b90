/*
 * Reads the workbook-wide records of an XLS stream, from BOF to EOF, into one XlsGlobals: sheet
 * entries, shared strings, formats, defined names and the prefixes that formulas put before
 * references to other sheets. read_xls_globals walks the records and dispatches on their type,
 * with helpers decoding the larger ones. Strings are decoded as they are met, by the version and,
 * in BIFF5, the code page set so far. Sheet prefixes wait until EOF because they draw on lists
 * that grow until then.
 */
#include "convert/sheets/xls_globals.h"

#include <utility>

#include "convert/package/byte_cursor.h"
#include "convert/sheets/biff_records.h"
#include "convert/sheets/formula_decompiler.h"
#include "convert/sheets/number_format.h"

namespace qw::convert {

namespace {

// Record types of the globals substream (the numbers of the published XLS format).
enum Record : std::uint16_t {
  kBof2 = 0x0009,
  kEof = 0x000A,
  kExternSheet = 0x0017,
  kName = 0x0018,
  kDateMode = 0x0022,
  kExternName = 0x0023,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kBof3 = 0x0209,
  kBof4 = 0x0409,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kSupBook = 0x01AE,
  kFormat = 0x041E,
  kBof = 0x0809,
};

constexpr std::uint16_t kBiff5 = 0x0500;  // BIFF7 (Excel 95) writes the same number
constexpr std::uint16_t kBiff8 = 0x0600;

// Indexed by the code that a built-in name stores as its first character; 6 is Print_Area.
constexpr std::string_view kBuiltinNames[] = {
    "Consolidate_Area", "Auto_Open", "Auto_Close", "Extract", "Database", "Criteria", "Print_Area",
    "Print_Titles", "Recorder", "Data_Form", "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};

std::unexpected<std::string> failure(std::string text) { return std::unexpected(xls_failure_text(std::move(text))); }

// Add-in books have no sheets to name, so entries that point at one keep the #REF prefix.
enum class BookKind { self, add_in, external };

// The shared strings, read over the SST record and the CONTINUE records after it.
std::vector<std::string> read_sst(std::string_view first, BiffRecordReader& records) {
  std::vector<std::string_view> segments{first};
  // Peeking leaves the first record of another type for the main loop.
  while (records.peek_type() == kContinue) {
    auto next = records.next();
    if (!next) break;  // cut short by the stream's end
    segments.push_back(next->data);
  }
  ContinuedReader in(std::move(segments));
  in.skip(8);  // total and unique counts: never trusted to size anything
  std::vector<std::string> strings;
  while (!in.at_end()) {
    auto text = in.rich_extended_string();
    // Cells name strings by position, so reading stops at a broken one instead of skipping it,
    // which would shift those after it.
    if (!text) break;
    strings.push_back(std::move(*text));
  }
  return strings;
}

std::string name_text(std::string_view data, const XlsGlobals& globals) {
  ByteCursor in(data);
  auto flags = in.u16();
  in.skip(1);
  auto length = in.u8();
  // The 10 skipped bytes follow a 4-byte start, so the character data begins at byte 14. A short
  // record gives a placeholder rather than nothing, which keeps later names at their positions.
  if (!flags || !length || !in.skip(2 + 2 + 2 + 4)) return "#NAME?";
  auto text = globals.characters(in, *length);
  if (!text) return "#NAME?";
  if ((*flags & 0x20) && !text->empty()) {
    auto code = static_cast<unsigned char>((*text)[0]);
    if (code < std::size(kBuiltinNames)) return std::string(kBuiltinNames[code]);
  }
  return *text;
}

BookKind read_supbook(std::string_view data, XlsBook& book) {
  ByteCursor in(data);
  auto sheet_count = in.u16();
  auto marker = in.u16();
  if (!marker) return BookKind::external;
  if (*marker == 0x0401) return BookKind::self;
  if (*marker == 0x3A01) return BookKind::add_in;
  // The marker is here the first two bytes of the path string, so reading starts over at byte 2,
  // just past the sheet count.
  ContinuedReader rest({data.substr(2)});
  book.lead = '[';
  book.lead += sheet_label(rest.unicode_string().value_or("")).text;
  book.lead += ']';
  for (std::uint16_t i = 0; i < *sheet_count; ++i) {
    auto sheet = rest.unicode_string();
    if (!sheet) break;
    book.sheets.push_back(sheet_label(*sheet));
  }
  return BookKind::external;
}

// BIFF8: the XTI table, each entry a SUPBOOK and a range of its sheets. The entries share their
// book's path, sheet labels and names rather than copy them.
void read_extern_sheet(std::string_view data, const std::vector<BookKind>& kinds, XlsGlobals& globals) {
  ByteCursor in(data);
  auto count = in.u16();
  if (!count) return;
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto book_index = in.u16();
    auto first = in.u16();
    auto last = in.u16();
    if (!book_index || !first || !last) return;
    SheetPrefix prefix{.first = "#REF"};
    std::span<const std::string> names;
    if (*book_index < globals.books.size()) {
      const XlsBook& book = globals.books[*book_index];
      names = book.names;
      BookKind kind = kinds[*book_index];
      const std::vector<SheetLabel>* sheets = kind == BookKind::self       ? &globals.sheet_labels
                                              : kind == BookKind::external ? &book.sheets
                                                                           : nullptr;
      // Both ends must lie in the list: with 3 sheets, 0 to 2 gives a prefix, while 0 to 3 keeps
      // #REF.
      if (sheets != nullptr && *first < sheets->size() && *last < sheets->size()) {
        prefix = sheet_range_prefix(book.lead, (*sheets)[*first], (*sheets)[*last]);
      }
    }
    // Pushed together, even for an unresolved entry, so one index serves both lists and matches
    // the XTI entry.
    globals.sheet_prefixes.push_back(prefix);
    globals.external_names.push_back(names);
  }
}

// BIFF5: one EXTERNSHEET record per sheet or workbook that formulas name, its text encoded: 0x03
// and the name of a sheet of this workbook, or 0x01 and the path of another workbook, in which
// 0x01 X is drive X, 0x02 and 0x03 separate directories and 0x04 goes up one.
std::string biff5_extern_sheet_prefix(std::string_view data, const XlsGlobals& globals) {
  ByteCursor in(data);
  auto text = globals.short_string(in);
  if (!text || text->empty()) return "#REF";
  if ((*text)[0] == '\x03') return formula_sheet_name(text->substr(1));
  if ((*text)[0] != '\x01') return "#REF";
  std::string path;
  for (std::size_t i = 1; i < text->size(); ++i) {
    char c = (*text)[i];
    // For example, 0x01 0x01 C dir 0x03 [b.xls]S gives the path C:\dir\[b.xls]S. A 0x01 at the
    // very end has no drive letter and is dropped like other control characters.
    if (c == '\x01' && i + 1 < text->size()) {
      path += (*text)[++i];
      path += ":\\";
    } else if (c == '\x02' || c == '\x03') {
      path += '\\';
    } else if (c == '\x04') {
      path += "..\\";
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      // The cast in the test keeps bytes from 0x80 up, which a signed char would make negative and
      // so drop.
      path += c;
    }
  }
  return formula_sheet_name(path);
}

}  // namespace

std::string xls_failure_text(std::string text) { return "XLS: " + std::move(text); }

// An XF index past the table counts as no date, so the value stays a plain number. A format code
// stored in the file wins over the built-in meaning of its number.
bool XlsGlobals::is_date(std::uint16_t xf) const {
  if (xf >= xf_formats.size()) return false;
  std::uint16_t format = xf_formats[xf];
  auto code = formats.find(format);
  return code != formats.end() ? is_date_format_code(code->second) : is_builtin_date_format(format);
}

CellValue XlsGlobals::number(double value, std::uint16_t xf) const {
  if (is_date(xf)) return CellDateTime{value, date1904};
  return CellNumber{value};
}

// In BIFF5 count is a number of bytes in the code page. In BIFF8 a flags byte comes first and its
// low bit sets the width: a count of 5 takes 10 bytes of UTF-16 when it is set, 5 of Latin-1 when
// clear. The result is nullopt when the data ends early.
std::optional<std::string> XlsGlobals::characters(ByteCursor& in, std::size_t count) const {
  if (version == BiffVersion::biff5) {
    auto bytes = in.bytes(count);
    if (!bytes) return std::nullopt;
    return code_page.decode(*bytes);
  }
  auto flags = in.u8();
  if (!flags) return std::nullopt;
  return (*flags & 1) ? in.utf16(count) : in.latin1(count);
}

std::optional<std::string> XlsGlobals::short_string(ByteCursor& in) const {
  auto length = in.u8();
  if (!length) return std::nullopt;
  return characters(in, *length);
}

std::optional<std::string> XlsGlobals::long_string(ByteCursor& in) const {
  auto length = in.u16();
  if (!length) return std::nullopt;
  return characters(in, *length);
}

std::expected<XlsGlobals, std::string> read_xls_globals(std::string_view stream) {
  BiffRecordReader records(stream, 0);
  auto bof = records.next();
  if (bof && (bof->type == kBof2 || bof->type == kBof3 || bof->type == kBof4)) {
    return failure("BIFF4 and older workbooks are not read");
  }
  if (!bof || bof->type != kBof) return failure("workbook stream does not start with BOF");
  XlsGlobals globals;
  // A BOF too short for a version reads as 0 and fails below as unknown.
  std::uint16_t version = ByteCursor(bof->data).u16().value_or(0);
  if (version == kBiff5) {
    globals.version = BiffVersion::biff5;
  } else if (version != kBiff8) {
    return failure("workbook stream holds an unknown BIFF version");
  }
  bool biff5 = globals.version == BiffVersion::biff5;
  std::vector<BookKind> kinds;  // per SUPBOOK
  std::vector<std::string_view> extern_sheets;
  while (auto record = records.next()) {
    ByteCursor in(record->data);
    switch (record->type) {
      case kEof:
        // The books are complete: XTI entries may view them now.
        if (biff5) {
          // In BIFF5 each book was made by one EXTERNSHEET record with exactly one label, so
          // front() has an element.
          for (const XlsBook& book : globals.books) {
            globals.sheet_prefixes.push_back(SheetPrefix{.first = book.sheets.front().text});
            globals.external_names.emplace_back(book.names);
          }
        } else {
          // The labels come first, since XTI entries of this workbook index them.
          for (const XlsSheetEntry& sheet : globals.sheets) globals.sheet_labels.push_back(sheet_label(sheet.name));
          for (std::string_view data : extern_sheets) read_extern_sheet(data, kinds, globals);
        }
        // The books' name lists must not change from here on, as external_names views their
        // storage.
        return globals;
      case kFilePass:
        return failure("workbook is encrypted");
      case kCodePage:
        // BIFF8 strings are Unicode whatever the record says (1200).
        if (biff5) globals.code_page = CodePage(in.u16().value_or(1252));
        break;
      case kBoundSheet: {
        auto offset = in.u32();
        in.skip(1);
        auto type = in.u8();
        auto name = globals.short_string(in);
        if (!offset || !type || !name) return failure("BOUNDSHEET record is cut short");
        // VBA modules stay in boundsheet_names but not in sheets, so the two can differ in length.
        // The copy is taken before the move below.
        globals.boundsheet_names.push_back(*name);
        if (*type != 6) globals.sheets.push_back({std::move(*name), *offset});  // 6: a VBA module
        break;
      }
      case kDateMode:
        globals.date1904 = in.u16().value_or(0) == 1;
        break;
      case kSst:
        // Takes the record reader too, because it consumes the CONTINUE records that follow.
        globals.strings = read_sst(record->data, records);
        break;
      case kFormat: {
        auto id = in.u16();
        auto code = biff5 ? globals.short_string(in) : globals.long_string(in);
        if (id && code) globals.formats[*id] = std::move(*code);
        break;
      }
      case kXf:
        in.skip(2);
        // An unreadable record still takes a place, as format 0, so later XF indexes hold.
        globals.xf_formats.push_back(in.u16().value_or(0));
        break;
      case kName:
        globals.names.push_back(name_text(record->data, globals));
        break;
      case kSupBook:
        // The kind and the book are added in one step, which keeps kinds[i] describing books[i].
        if (!biff5) kinds.push_back(read_supbook(record->data, globals.books.emplace_back()));
        break;
      case kExternName: {
        in.skip(6);
        std::string name = globals.short_string(in).value_or("#NAME?");
        // An external name belongs to the book read last; one that comes before the first book is
        // dropped.
        if (!globals.books.empty()) globals.books.back().names.push_back(std::move(name));
        break;
      }
      case kExternSheet:
        if (biff5) {
          globals.books.push_back(XlsBook{"", {SheetLabel{biff5_extern_sheet_prefix(record->data, globals), true}}, {}});
        } else {
          // Read at the end, when every sheet name and SUPBOOK is known.
          extern_sheets.push_back(record->data);
        }
        break;
      default:
        break;
    }
  }
  return failure("workbook globals end without EOF");
}

}  // namespace qw::convert
