/*
 * Turns an XLSB package into a Workbook. Opening walks the workbook part once for sheets, defined
 * names and the sheet prefixes of 3-D references, then loads the shared strings and the date flags
 * of the cell styles into one Globals, which later sheet reads share unchanged. A sheet's own part
 * is read when read_sheet asks for it: plain cells go straight to the builder, while formula cells
 * wait until the part is read through and their shared formulas are known. The reader that cuts a
 * part into records stands near the end and serves every pass.
 */
#include "convert/sheets/xlsb_workbook.h"

#include <bit>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/package/byte_cursor.h"
#include "convert/package/ooxml_package.h"
#include "convert/sheets/biff_records.h"
#include "convert/sheets/cell_text.h"
#include "convert/sheets/formula_decompiler.h"
#include "convert/sheets/number_format.h"

namespace qw::convert {

namespace {

// Record types of BIFF12 (the numbers of the published XLSB format).
enum Record : std::uint32_t {
  kRowHeader = 0,
  // Types 1 to 18 are tested by range in read_sheet: below 12 a record carries its column, from 12
  // on it leaves it out, and 8 to 11 are the formula cells.
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellString = 6,
  kCellSharedString = 7,
  kFormulaString = 8,
  kFormulaNumber = 9,
  kFormulaBool = 10,
  kFormulaError = 11,
  kShortBlank = 12,
  kShortRk = 13,
  kShortError = 14,
  kShortBool = 15,
  kShortReal = 16,
  kShortString = 17,
  kShortSharedString = 18,
  kStringItem = 19,
  kName = 39,
  kFormat = 44,
  kXf = 47,
  kWorkbookProperties = 153,
  kBundleSheet = 156,
  kSupportSelf = 355,
  kSupportSame = 356,
  kExternSheet = 362,
  kSharedFormula = 426,
  kArrayFormula = 427,
  kBeginCellXfs = 617,
  kEndCellXfs = 618,
};

std::string xlsb_text(std::string text) { return "XLSB: " + std::move(text); }
std::unexpected<std::string> failure(std::string text) { return std::unexpected(xlsb_text(std::move(text))); }

// A 32-bit length, then that many UTF-16 units. Gives nothing when the length itself is cut short.
std::optional<std::string> wide_string(ByteCursor& in) {
  auto length = in.u32();
  if (!length) return std::nullopt;
  return in.utf16(*length);
}

struct SheetEntry {
  std::string name;
  std::string part;  // empty for an entry that names no part
};

// May be moved but not copied: a moved vector keeps its strings where they are, so the views in
// sheet_prefixes stay valid, while those of a copy would still point into the source.
struct Globals {
  std::vector<SheetEntry> sheets;
  std::vector<std::string> strings;
  // Indexed by the style of a cell: whether its number format shows a date.
  std::vector<bool> date_xf;
  bool date1904 = false;
  std::vector<std::string> names;
  std::vector<std::string> sheet_prefix_texts;
  std::vector<SheetPrefix> sheet_prefixes;  // per XTI, views of the texts
};

std::vector<std::string> read_shared_strings(std::string_view part) {
  std::vector<std::string> strings;
  Biff12Reader records(part);
  while (auto record = records.next()) {
    if (record->type != kStringItem) continue;
    ByteCursor in(record->data);
    in.skip(1);  // flags: rich runs and phonetic data follow the text and are not read
    // A string that cannot be read still takes its place as an empty one, since cells refer to
    // strings by index.
    strings.push_back(wide_string(in).value_or(""));
  }
  return strings;
}

// Gives one flag per cell XF, in file order. Format ids are gathered first and judged after the
// last record, so the result does not depend on whether a format's code comes before or after the
// XFs that use it.
std::vector<bool> read_date_styles(std::string_view part) {
  std::map<std::uint16_t, std::string> codes;
  std::vector<std::uint16_t> formats;
  // XF records also occur outside the cell XF block, for named styles. Counting those would shift
  // the index that cells use.
  bool in_cell_xfs = false;
  Biff12Reader records(part);
  while (auto record = records.next()) {
    ByteCursor in(record->data);
    if (record->type == kFormat) {
      auto id = in.u16();
      auto code = wide_string(in);
      if (id && code) codes[*id] = std::move(*code);
    } else if (record->type == kBeginCellXfs) {
      in_cell_xfs = true;
    } else if (record->type == kEndCellXfs) {
      in_cell_xfs = false;
    } else if (record->type == kXf && in_cell_xfs) {
      in.skip(2);
      // An XF cut short counts as format 0 so that the XFs after it keep their index.
      formats.push_back(in.u16().value_or(0));
    }
  }
  std::vector<bool> dates;
  for (std::uint16_t id : formats) {
    auto code = codes.find(id);
    // A code the workbook defines for an id wins over the built-in meaning of that id.
    dates.push_back(code != codes.end() ? is_date_format_code(code->second) : is_builtin_date_format(id));
  }
  return dates;
}

// The range is zero-based and includes its last row and column.
struct Shared {
  std::uint32_t first_row, last_row, first_column, last_column;
  RangeTokens formula;
};

// Shared and array formulas by the first row and column of their range.
using SharedFormulas = std::map<std::pair<std::uint32_t, std::uint32_t>, Shared>;

// A formula cell held back until the sheet's records are read. Its tokens and extra data are views
// of the sheet part.
struct PendingCell {
  std::uint32_t row, column;
  CellValue value;
  std::string_view tokens, extra;
  std::optional<std::uint32_t> anchor_row;  // PtgExp: the row of its shared formula's first cell
};

// CellParsedFormula: a 32-bit token length, the tokens, a 32-bit extra length, the extra data.
bool read_parsed_formula(ByteCursor& in, std::string_view& tokens, std::string_view& extra) {
  auto length = in.u32();
  auto token_bytes = length ? in.bytes(*length) : std::nullopt;
  auto extra_length = token_bytes ? in.u32() : std::nullopt;
  auto extra_bytes = extra_length ? in.bytes(*extra_length) : std::nullopt;
  // The outputs are set after the last read has succeeded, so a formula cut short leaves the
  // caller's views as they were.
  if (!extra_bytes) return false;
  tokens = *token_bytes;
  extra = *extra_bytes;
  return true;
}

class XlsbWorkbook final : public Workbook {
 public:
  XlsbWorkbook(ZipReader archive, Globals globals) : archive_(std::move(archive)), globals_(std::move(globals)) {}

  std::vector<std::string> sheet_names() const override { return sheet_names_of(globals_.sheets); }

  std::expected<SheetCells, SheetError> read_sheet(std::size_t index, const SheetLimits& limits) override;

 private:
  CellValue number(double value, std::uint32_t style) const {
    // A style beyond the table gives a plain number, as does any style when the workbook has no
    // styles part.
    if (style < globals_.date_xf.size() && globals_.date_xf[style]) return CellDateTime{value, globals_.date1904};
    return CellNumber{value};
  }

  // The cell's formula text; empty when its shared formula is missing or its tokens cannot be
  // read, so that the cell still shows its stored value.
  // A formula refused for its length is noted in `refused`.
  std::string formula(const PendingCell& cell, SharedFormulas& shared, RefusedFormulas& refused) const;

  ZipReader archive_;
  Globals globals_;
};

std::string XlsbWorkbook::formula(const PendingCell& cell, SharedFormulas& shared, RefusedFormulas& refused) const {
  FormulaContext context{FormulaDialect::biff12, cell.row, cell.column, &globals_.names, &globals_.sheet_prefixes,
                         nullptr};
  if (!cell.anchor_row) return cell_formula_text(cell.tokens, cell.extra, context, refused);
  // The range that starts on the anchor row nearest left of the cell, if it holds the cell.
  auto after = shared.upper_bound({*cell.anchor_row, cell.column});
  // With ranges starting at (4, 1) and (4, 6), a cell in column 3 with anchor row 4 gets (4, 6) as
  // the first start beyond it, so the range before that, at (4, 1), is the candidate. At the
  // beginning of the map there is no such range.
  if (after == shared.begin()) return {};
  Shared& s = std::prev(after)->second;
  // The candidate may start on an earlier row, or end above or left of the cell; the cell then
  // gets no formula text.
  if (s.first_row != *cell.anchor_row || cell.row > s.last_row || cell.column > s.last_column) return {};
  return s.formula.text_at(context, refused);
}

std::expected<SheetCells, SheetError> XlsbWorkbook::read_sheet(std::size_t index, const SheetLimits& limits) {
  // The sheet stays in the list, so that indexes match sheet_names, and reads as empty.
  if (globals_.sheets[index].part.empty()) return SheetBuilder(limits).take();
  auto part = read_part(archive_, globals_.sheets[index].part);
  if (!part) return std::unexpected(SheetError{SheetError::Kind::values, part.error()});
  SheetBuilder builder(limits);
  // These and the shared formulas view the bytes of `part`, which therefore has to live until the
  // last formula text is made.
  std::vector<PendingCell> formulas;
  SharedFormulas shared;
  std::uint32_t row = 0;
  std::uint32_t next_column = 0;
  Biff12Reader records(*part);
  while (auto record = records.next()) {
    ByteCursor in(record->data);
    if (record->type == kRowHeader) {
      // A header too short for a row number leaves the current row in place.
      row = in.u32().value_or(row);
      next_column = 0;
      continue;
    }
    if (record->type == kSharedFormula || record->type == kArrayFormula) {
      Shared s{};
      auto r1 = in.u32(), r2 = in.u32(), c1 = in.u32(), c2 = in.u32();
      // The four bounds have the same width, so the last one being there means the others are too.
      // An array formula has one more byte before its tokens.
      if (!c2 || (record->type == kArrayFormula && !in.skip(1))) continue;
      if (!read_parsed_formula(in, s.formula.tokens, s.formula.extra)) continue;
      s.first_row = *r1, s.last_row = *r2, s.first_column = *c1, s.last_column = *c2;
      // Keyed by first row, then first column, the order the lookup in formula() relies on. A
      // later range with the same first cell replaces the earlier one.
      shared[{s.first_row, s.first_column}] = std::move(s);
      continue;
    }
    if (record->type < kCellBlank || record->type > kShortSharedString) continue;
    // The short forms leave out the column: the cell follows the one before it in the row.
    bool short_form = record->type >= kShortBlank;
    std::optional<std::uint32_t> column = short_form ? std::optional(next_column) : in.u32();
    auto style_field = in.u32();
    // The limits are the last column and row of an Excel sheet, counted from zero. A record
    // skipped here does not move next_column.
    if (!style_field || *column > 16383 || row > 1048575) continue;
    // Blank cells get here too and must: after a blank in column 4, a short form belongs in column
    // 5.
    next_column = *column + 1;
    // The style index is the low 24 bits: 0x01000005 means style 5.
    std::uint32_t style = *style_field & 0x00FFFFFF;
    CellValue value;
    // A value that is cut short leaves the cell in the sheet with an empty value.
    switch (record->type) {
      case kCellRk: case kShortRk:
        if (auto rk = in.u32()) value = number(rk_number(*rk), style);
        break;
      case kCellError: case kFormulaError: case kShortError:
        if (auto code = in.u8()) value = CellError{std::string(biff_error_text(*code).value_or("#N/A"))};
        break;
      case kCellBool: case kFormulaBool: case kShortBool:
        if (auto b = in.u8()) value = CellBool{*b != 0};
        break;
      case kCellReal: case kFormulaNumber: case kShortReal:
        if (auto n = in.f64()) value = number(*n, style);
        break;
      case kCellString: case kFormulaString: case kShortString:
        if (auto text = wide_string(in)) value = CellText{std::move(*text)};
        break;
      case kCellSharedString: case kShortSharedString: {
        auto string_index = in.u32();
        if (!string_index) break;
        // An index outside the table fails the whole sheet instead of leaving one cell empty.
        if (*string_index >= globals_.strings.size()) {
          return std::unexpected(SheetError{SheetError::Kind::values,
                                            "XLSB: cell refers to shared string " + std::to_string(*string_index) +
                                                " of " + std::to_string(globals_.strings.size())});
        }
        value = CellText{globals_.strings[*string_index]};
        break;
      }
      default:
        break;
    }
    // The cursor now stands behind the cached value, where two bytes of flags and then the formula
    // follow, so the value has to be read first.
    if (record->type >= kFormulaString && record->type <= kFormulaError) {
      PendingCell cell{row, *column, std::move(value), {}, {}, std::nullopt};
      // Tokens cut short are no formula: the cell keeps its value without one.
      if (in.skip(2) && read_parsed_formula(in, cell.tokens, cell.extra) && cell.tokens.size() == 5 &&
          cell.tokens[0] == 0x01) {
        // Five bytes starting with 0x01 are a PtgExp alone: 01 04 00 00 00 names row 4. It gives
        // no column, which is why formula() searches by the cell's own.
        cell.anchor_row = load_u32(cell.tokens.data() + 1);
      }
      formulas.push_back(std::move(cell));
      continue;
    }
    auto added = builder.add(SheetCell{row, *column, std::move(value), {}});
    if (!added) return std::unexpected(added.error());
  }
  // Formula cells reach the builder after the plain ones, so cells are not added in row order.
  RefusedFormulas refused;
  for (PendingCell& cell : formulas) {
    std::string text = formula(cell, shared, refused);
    auto added = builder.add(SheetCell{cell.row, cell.column, std::move(cell.value), std::move(text)});
    if (!added) return std::unexpected(added.error());
  }
  if (refused.any()) builder.warn(xlsb_text(refused.summary()));
  return builder.take();
}

// Collects sheets, names and books in file order, because other records refer to them by position.
// The sheet ranges of 3-D references are resolved after the loop, when the sheets and books they
// index are complete.
std::expected<Globals, std::string> read_workbook(std::string_view part, const PartRelationships& rels) {
  Globals globals;
  // SUPBOOK-like records in order: whether each is this workbook.
  std::vector<bool> self_books;
  std::vector<std::string_view> extern_sheets;
  Biff12Reader records(part);
  while (auto record = records.next()) {
    ByteCursor in(record->data);
    switch (record->type) {
      case kWorkbookProperties:
        globals.date1904 = in.u32().value_or(0) & 1;
        break;
      case kBundleSheet: {
        in.skip(8);  // visibility, tab id
        auto relation = in.u32();
        std::optional<std::string> id;
        // A length of 0xFFFFFFFF marks a null string, with no characters after it. Read as an
        // ordinary length it would make the record look cut short.
        if (relation) id = *relation == 0xFFFFFFFF ? std::string() : in.utf16(*relation);
        auto name = wide_string(in);
        if (!id || !name) return failure("sheet record is cut short");
        // A stale entry (no relationship id, or one the workbook lacks) is a sheet without cells.
        auto target = rels.by_id.find(*id);
        globals.sheets.push_back({std::move(*name), target == rels.by_id.end() ? std::string() : target->second});
        break;
      }
      case kName: {
        in.skip(4 + 1 + 4);  // flags, shortcut key, sheet index
        // The placeholder keeps the names after it at their index, by which formulas refer to
        // them.
        globals.names.push_back(wide_string(in).value_or("#NAME?"));
        break;
      }
      case kSupportSelf: case kSupportSame:
        self_books.push_back(true);
        break;
      case 357: case 359: case 658:  // other workbooks, add-ins
        // Other books are listed as well, since a reference gives its book by position among them.
        self_books.push_back(false);
        break;
      case kExternSheet:
        extern_sheets.push_back(record->data);
        break;
      default:
        break;
    }
  }
  for (std::string_view data : extern_sheets) {
    ByteCursor in(data);
    auto count = in.u32();
    for (std::uint32_t i = 0; count && i < *count; ++i) {
      auto book = in.u32(), first = in.u32(), last = in.u32();
      // The count comes from the file; the loop ends at the first entry that is cut short, however
      // large the count is.
      if (!last) break;
      // A reference into another book, or to a sheet index outside the list, keeps this text, so
      // that each entry read has a prefix at its own index.
      std::string prefix = "#REF";
      if (*book < self_books.size() && self_books[*book] && *first < globals.sheets.size() && *last < globals.sheets.size()) {
        const std::string& a = globals.sheets[*first].name;
        const std::string& b = globals.sheets[*last].name;
        // With sheets Jan, Feb and Mar, first 0 and last 2 give the name Jan:Mar, while 1 and 1
        // give Feb.
        prefix = *first == *last ? formula_sheet_name(a) : formula_sheet_name(a + ":" + b);
      }
      globals.sheet_prefix_texts.push_back(std::move(prefix));
    }
  }
  // The views are taken once the texts are complete: adding a text may move the strings and leave
  // earlier views dangling.
  for (const std::string& text : globals.sheet_prefix_texts) globals.sheet_prefixes.push_back(SheetPrefix{.first = text});
  return globals;
}

}  // namespace

// A record is a type of at most two bytes, a size of at most four, and the data. Both numbers hold
// seven bits per byte, lowest first, with the high bit set when another byte follows: AA 03 is
// 0x2A + (3 << 7) = 426. The data is a view of the part.
std::optional<Biff12Record> Biff12Reader::next() {
  auto varint = [&](int max_bytes) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (position_ >= part_.size()) return std::nullopt;
      auto byte = static_cast<std::uint8_t>(part_[position_++]);
      value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
      if (!(byte & 0x80)) return value;
    }
    // The last byte allowed ends the number even if its high bit is set.
    return value;
  };
  auto type = varint(2);
  auto size = type ? varint(4) : std::nullopt;
  // A cut header or a size beyond the remaining bytes gives the same answer as the end of the
  // part, so the callers' loops stop there and keep what they have read.
  if (!size || *size > part_.size() - position_) return std::nullopt;
  Biff12Record record{*type, part_.substr(position_, *size)};
  position_ += *size;
  return record;
}

// Shared strings and styles are optional: without them their tables stay empty. A part that the
// relationships do name but that cannot be read fails the opening.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb_workbook(ZipReader archive, std::string workbook_part) {
  auto part = read_part(archive, workbook_part);
  if (!part) return failure(part.error());
  auto rels = read_relationships(archive, workbook_part);
  if (!rels) return failure(rels.error());
  auto globals = read_workbook(*part, *rels);
  // This error already has the "XLSB: " prefix from read_workbook, so it is passed on as it is.
  if (!globals) return std::unexpected(globals.error());
  if (auto strings = rels->by_type.find("sharedStrings"); strings != rels->by_type.end()) {
    auto bytes = read_part(archive, strings->second);
    if (!bytes) return failure(bytes.error());
    globals->strings = read_shared_strings(*bytes);
  }
  if (auto styles = rels->by_type.find("styles"); styles != rels->by_type.end()) {
    auto bytes = read_part(archive, styles->second);
    if (!bytes) return failure(bytes.error());
    globals->date_xf = read_date_styles(*bytes);
  }
  // The archive moves into the workbook last, after the reads above, and serves read_sheet from
  // then on.
  return std::make_unique<XlsbWorkbook>(std::move(archive), std::move(*globals));
}

}  // namespace qw::convert
