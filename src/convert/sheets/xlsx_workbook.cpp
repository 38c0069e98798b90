/*
 * Opens a SpreadsheetML workbook from a ZIP archive and turns its sheets into typed cells.
 * open_xlsx_workbook finds the workbook part through the package relationships, lists the sheets,
 * and reads shared strings and styles up front; sheet parts stay in the archive until read_sheet
 * asks for one. For each cell, read_cell gathers the raw pieces, cell_value turns them into a
 * typed value using the string table, the date flags and the 1904 setting, and read_sheet hands
 * the result to a SheetBuilder. Parsing is a single forward pass over XmlTokenizer events, so a
 * helper that reads an element's content must consume it up to its end tag before the caller
 * continues.
 */
#include "convert/sheets/xlsx_workbook.h"

#include <charconv>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "convert/package/ooxml_package.h"
#include "convert/package/ooxml_relationships.h"
#include "convert/package/xml_content.h"
#include "convert/sheets/cell_text.h"
#include "convert/sheets/formula_shift.h"
#include "convert/sheets/number_format.h"
#include "json/utf8.h"

namespace qw::convert {

namespace {

// Used when the package relationships name no officeDocument part.
constexpr std::string_view kDefaultWorkbook = "xl/workbook.xml";

// Adds the "XLSX: " prefix, so a message that already came from here must be passed on as it is,
// or the prefix would appear twice.
std::unexpected<std::string> failure(std::string text) { return std::unexpected("XLSX: " + std::move(text)); }

// An element written as <c/> arrives as one empty_tag event with no end tag after it, so code that
// goes on to read content has to tell the two kinds apart.
bool is_open(const XmlEvent& event) {
  return event.kind == XmlEvent::Kind::start_tag || event.kind == XmlEvent::Kind::empty_tag;
}

// A missing attribute compares unequal to both spellings and so counts as false.
bool is_true(const std::optional<std::string>& value) { return value == "1" || value == "true"; }

// The whole text must be the number: "", "12a" and " 5" all give nullopt, as does a value too
// large for Number.
template <class Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// SpreadsheetML writes characters XML cannot carry as _xHHHH_ (a carriage return is _x000D_).
std::string decode_escapes(std::string text) {
  // Most strings hold no escape, so they are returned without being rebuilt.
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is seven characters, and i + 6 is the closing underscore, which must still lie
    // inside the text. Anything that does not match is copied through unchanged, one character at
    // a time.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned code = 0;
      auto hex = std::string_view(text).substr(i + 2, 4);
      auto result = std::from_chars(hex.data(), hex.data() + 4, code, 16);
      if (result.ec == std::errc() && result.ptr == hex.data() + 4) {
        // A lone surrogate has no valid UTF-8 form, so it becomes the replacement character
        // U+FFFD.
        json::append_utf8(out, code >= 0xD800 && code <= 0xDFFF ? 0xFFFD : code);
        // Together with the loop's ++i this skips all seven characters. The decoded character is
        // not scanned again, so "_x005F_x000D_" gives the literal text "_x000D_", not a carriage
        // return.
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "AB12" → row 11, column 27.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_name(std::string_view name) {
  // Both numbers are 1-based while they are being read, so 0 means that the letters or the row
  // number were missing.
  std::uint64_t column = 0, row = 0;
  std::size_t i = 0;
  while (i < name.size() && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) {
    // Letters are base-26 digits running from 1 to 26, with | 0x20 folding upper case to lower.
    // "AB" gives 1, then 1 * 26 + 2 = 28, which is returned as column 27.
    column = column * 26 + ((name[i] | 0x20) - 'a' + 1);
    // The last column is XFD, 16384. Checking inside the loop, here and for the row below, keeps
    // long input from overflowing the counters.
    if (column > 16384 || ++i > 3) return std::nullopt;
  }
  std::size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    row = row * 10 + (name[i] - '0');
    if (row > 1048576) return std::nullopt;
    ++i;
  }
  // Rejects a name without letters ("12"), without digits ("AB"), with trailing characters
  // ("A1:B2") or with row 0.
  if (column == 0 || i == digits || i != name.size() || row == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

// The text of a string item (<si> or <is>): its <t> elements, those of phonetic runs skipped.
std::expected<std::string, XmlError> string_item_text(XmlTokenizer& tokenizer) {
  std::string out;
  // Starts at 1 because the caller has already consumed the opening <si> or <is>; the end tag that
  // brings it to 0 is that element's own.
  int depth = 1;
  int phonetic_depth = 0;  // > 0 inside <rPh>
  bool in_text = false;
  while (true) {
    auto event = tokenizer.next();
    if (!event) return std::unexpected(event.error());
    std::string_view local = xml_local_name(event->name);
    switch (event->kind) {
      case XmlEvent::Kind::start_tag:
        ++depth;
        // Once inside <rPh>, nested elements are counted too, so that each end tag takes off one
        // level. For <rPh><t> the count goes 1, 2 and back to 0, and the text between is left out.
        if (local == "rPh" || phonetic_depth > 0) ++phonetic_depth;
        if (local == "t") in_text = true;
        break;
      case XmlEvent::Kind::end_tag:
        if (phonetic_depth > 0) --phonetic_depth;
        if (local == "t") in_text = false;
        // Escapes are decoded once over the joined text of all runs.
        if (--depth == 0) return decode_escapes(std::move(out));
        break;
      case XmlEvent::Kind::end_of_input:
        return decode_escapes(std::move(out));
      default:
        if (in_text && phonetic_depth == 0) {
          auto appended = xml_append_text(*event, out);
          if (!appended) return std::unexpected(appended.error());
        }
    }
  }
}

// Tells which cell styles show a number as a date; a cell's s attribute is the index into it.
struct Styles {
  std::vector<bool> date_xf;  // per cellXfs index
};

// Collects the custom format codes and the format id of each cellXfs entry, and matches them only
// after the whole part is read, so the order of the two sections does not matter.
std::expected<Styles, std::string> read_styles(std::string_view xml) {
  std::map<std::uint32_t, std::string> codes;
  std::vector<std::uint32_t> xf_formats;
  XmlTokenizer tokenizer(xml);
  // <xf> elements also occur in cellStyleXfs, but cells index only those of cellXfs; taking in the
  // others would shift the indices.
  bool in_cell_xfs = false;
  while (true) {
    auto event = tokenizer.next();
    if (!event) return failure("styles: " + event.error().text);
    if (event->kind == XmlEvent::Kind::end_of_input) break;
    std::string_view local = xml_local_name(event->name);
    if (event->kind == XmlEvent::Kind::end_tag && local == "cellXfs") in_cell_xfs = false;
    if (!is_open(*event)) continue;
    if (local == "numFmt") {
      auto id = parse_number<std::uint32_t>(xml_attribute(*event, "numFmtId").value_or(""));
      if (id) codes[*id] = xml_attribute(*event, "formatCode").value_or("");
    } else if (local == "cellXfs") {
      // An empty <cellXfs/> has no end tag to clear the flag, so it must not set it.
      in_cell_xfs = event->kind == XmlEvent::Kind::start_tag;
    } else if (local == "xf" && in_cell_xfs) {
      // An entry with a missing or malformed id still gets a slot, with format 0, so that later
      // entries keep their index.
      xf_formats.push_back(parse_number<std::uint32_t>(xml_attribute(*event, "numFmtId").value_or("0")).value_or(0));
    }
  }
  Styles styles;
  for (std::uint32_t id : xf_formats) {
    auto code = codes.find(id);
    // A code defined in the file wins over the built-in meaning of the same id.
    styles.date_xf.push_back(code != codes.end() ? is_date_format_code(code->second) : is_builtin_date_format(id));
  }
  return styles;
}

// Returns the strings in file order, since cells refer to them by position.
std::expected<std::vector<std::string>, std::string> read_shared_strings(std::string_view xml) {
  std::vector<std::string> strings;
  XmlTokenizer tokenizer(xml);
  while (true) {
    auto event = tokenizer.next();
    if (!event) return failure("shared strings: " + event.error().text);
    if (event->kind == XmlEvent::Kind::end_of_input) return strings;
    if (xml_local_name(event->name) != "si") continue;
    if (event->kind == XmlEvent::Kind::empty_tag) {
      // An empty item still takes up an index; skipping it would make later cells show the wrong
      // string.
      strings.emplace_back();
    } else if (event->kind == XmlEvent::Kind::start_tag) {
      auto text = string_item_text(tokenizer);
      if (!text) return failure("shared strings: " + text.error().text);
      strings.push_back(std::move(*text));
    }
  }
}

// One sheet in workbook order; its position in the list is the index that read_sheet takes.
struct SheetEntry {
  std::string name;
  std::string part;
  // A chart sheet, or an entry without a part, holds no cells: read as empty, no part opened.
  bool no_cells = false;
};

// The master cell of each shared formula, by its group index.
struct SharedMaster {
  std::uint32_t row;
  std::uint32_t column;
  std::string formula;
};

// Owns the open archive and the data that all sheets share. Each read_sheet call reads and parses
// its part anew; no cells are kept between calls.
class XlsxWorkbook final : public Workbook {
 public:
  XlsxWorkbook(ZipReader archive, std::vector<SheetEntry> sheets, std::vector<std::string> strings, Styles styles,
               bool date1904)
      : archive_(std::move(archive)), sheets_(std::move(sheets)), strings_(std::move(strings)),
        styles_(std::move(styles)), date1904_(date1904) {}

  std::vector<std::string> sheet_names() const override { return sheet_names_of(sheets_); }

  std::expected<SheetCells, SheetError> read_sheet(std::size_t index, const SheetLimits& limits) override;

 private:
  // The pieces of one <c> element before they are interpreted. The optional members keep an absent
  // element apart from an empty one.
  struct RawCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::string type;
    std::uint32_t style = 0;
    std::optional<std::string> value;   // <v>
    std::optional<std::string> inline_text;  // <is>
    std::string formula;
    bool has_formula = false;
    std::optional<std::string> shared_index;  // <f t="shared" si="…">
  };

  // Fills in `cell` from the children of <c>. REQUIRES: the start tag of <c> was just consumed,
  // and it was not an empty tag; otherwise this would run on into the following cells.
  std::expected<void, std::string> read_cell(XmlTokenizer& tokenizer, RawCell& cell);
  // An empty CellValue means a blank cell; an error is returned only for a shared string that
  // cannot be found.
  std::expected<CellValue, std::string> cell_value(const RawCell& cell) const;

  ZipReader archive_;
  std::vector<SheetEntry> sheets_;
  std::vector<std::string> strings_;
  Styles styles_;
  // Passed along with each date value, because the serial number alone does not tell which date
  // system it counts in.
  bool date1904_;
};

std::expected<void, std::string> XlsxWorkbook::read_cell(XmlTokenizer& tokenizer, RawCell& cell) {
  while (true) {
    auto event = tokenizer.next();
    if (!event) return std::unexpected(event.error().text);
    std::string_view local = xml_local_name(event->name);
    bool empty = event->kind == XmlEvent::Kind::empty_tag;
    if (event->kind == XmlEvent::Kind::end_tag && local == "c") return {};
    // Input that ends inside a cell is not an error here; the cell keeps what was read so far.
    if (event->kind == XmlEvent::Kind::end_of_input) return {};
    if (!is_open(*event)) continue;
    if (local == "v") {
      auto text = xml_element_text(tokenizer, empty);
      if (!text) return std::unexpected(text.error().text);
      cell.value = std::move(*text);
    } else if (local == "f") {
      cell.has_formula = true;
      // Cells of a shared group after the first usually hold just <f t="shared" si="0"/>, so the
      // index is kept even when the text is empty, and read_sheet fills in the formula.
      if (xml_attribute(*event, "t") == "shared") cell.shared_index = xml_attribute(*event, "si");
      auto text = xml_element_text(tokenizer, empty);
      if (!text) return std::unexpected(text.error().text);
      cell.formula = decode_escapes(std::move(*text));
    } else if (local == "is") {
      auto text = empty ? std::expected<std::string, XmlError>("") : string_item_text(tokenizer);
      if (!text) return std::unexpected(text.error().text);
      cell.inline_text = std::move(*text);
    }
  }
}

std::expected<CellValue, std::string> XlsxWorkbook::cell_value(const RawCell& cell) const {
  const std::string& type = cell.type;
  // Comes before the check of <v>, since an inline string has its text in <is> and normally no <v>
  // at all.
  if (type == "inlineStr") return cell.inline_text ? CellValue(CellText{*cell.inline_text}) : CellValue();
  if (!cell.value) return CellValue();
  const std::string& v = *cell.value;
  if (type == "s") {
    if (v.empty()) return CellValue();  // some writers leave a blank string cell's value empty
    auto index = parse_number<std::uint64_t>(v);
    // The index comes from the file and is checked against the table, which is empty when the
    // package has no shared strings part.
    if (!index || *index >= strings_.size()) return std::unexpected("shared string " + v + " does not exist");
    return CellText{strings_[*index]};
  }
  // The cached text result of a formula. It is decoded here because read_cell stores <v> raw,
  // while shared and inline strings were decoded as they were read.
  if (type == "str") return CellText{decode_escapes(v)};
  if (type == "b") return CellBool{v == "1" || v == "true"};
  if (type == "e") return CellError{v};
  if (type == "d") return CellIsoText{v};
  // From here on the cell is numeric: type "n", which is also the default, or a type not handled
  // above.
  if (v.empty()) return CellValue();
  auto number = parse_number<double>(v);
  // Text that is not a number is kept as text, so that the content is not lost.
  if (!number) return CellText{v};
  // A style index beyond the table counts as not a date, which also covers a workbook without
  // styles.
  bool date = cell.style < styles_.date_xf.size() && styles_.date_xf[cell.style];
  if (date) return CellDateTime{*number, date1904_};
  return CellNumber{*number};
}

// Streams the sheet part once, tracking the current position because the r attributes on rows and
// cells are optional. REQUIRES: `index` is below the number of sheets.
std::expected<SheetCells, SheetError> XlsxWorkbook::read_sheet(std::size_t index, const SheetLimits& limits) {
  auto values_error = [](std::string text) { return std::unexpected(SheetError{SheetError::Kind::values, std::move(text)}); };
  if (sheets_[index].no_cells) return SheetBuilder(limits).take();
  auto xml = read_part(archive_, sheets_[index].part);
  if (!xml) return values_error(xml.error());
  SheetBuilder builder(limits);
  // Lives for one call, since the group indices of shared formulas are local to a sheet.
  std::map<std::string, SharedMaster, std::less<>> masters;
  XmlTokenizer tokenizer(*xml);
  // Both counters are 0-based and start one before the first position, so that adding 1 gives row
  // or column 0. They are signed to hold that -1.
  std::int64_t row = -1;
  std::int64_t column = -1;
  while (true) {
    auto event = tokenizer.next();
    if (!event) return values_error(event.error().text);
    if (event->kind == XmlEvent::Kind::end_of_input) break;
    if (!is_open(*event)) continue;
    std::string_view local = xml_local_name(event->name);
    if (local == "row") {
      auto number = parse_number<std::uint32_t>(xml_attribute(*event, "r").value_or(""));
      // A row without a usable number follows the previous one: after row 5 (stored as 4) it
      // becomes 5, which is row 6.
      row = number && *number >= 1 ? std::int64_t{*number} - 1 : row + 1;
      column = -1;
      continue;
    }
    if (local != "c") continue;
    RawCell cell;
    if (auto name = xml_attribute(*event, "r")) {
      auto position = parse_cell_name(*name);
      if (!position) return values_error("cell reference " + *name + " is not valid");
      // The cell's own reference overrides the position counted so far, and cells without one
      // continue from it: after C5, the next is D5.
      row = position->first;
      column = position->second;
    } else {
      // A cell that comes before any <row> goes into the first row.
      row = std::max<std::int64_t>(row, 0);
      ++column;
    }
    // Row numbers taken from <row>, and counted positions, are not limited where they are set, so
    // the bounds are checked here, before the casts to 32 bits.
    if (row > 1048575 || column > 16383) return values_error("cell lies outside the sheet");
    cell.row = static_cast<std::uint32_t>(row);
    cell.column = static_cast<std::uint32_t>(column);
    cell.type = xml_attribute(*event, "t").value_or("n");
    cell.style = parse_number<std::uint32_t>(xml_attribute(*event, "s").value_or("0")).value_or(0);
    // An empty <c/> has no children to read; it may still carry a type and a style.
    if (event->kind == XmlEvent::Kind::start_tag) {
      auto read = read_cell(tokenizer, cell);
      if (!read) return values_error(read.error());
    }
    auto value = cell_value(cell);
    if (!value) return values_error("cell " + column_letters(cell.column) + std::to_string(cell.row + 1) + ": " + value.error());
    std::string formula = std::move(cell.formula);
    if (cell.shared_index) {
      auto master = masters.find(*cell.shared_index);
      // The first cell of the group that has formula text becomes its master. A later cell with
      // text of its own keeps that text and does not replace the master.
      if (!formula.empty() && master == masters.end()) {
        masters.emplace(*cell.shared_index, SharedMaster{cell.row, cell.column, formula});
      } else if (formula.empty() && master != masters.end()) {
        // The offset is this cell minus the master: with the master in B2 as A1+1, the cell B4 is
        // shifted by 2 rows and 0 columns and gets A3+1.
        formula = shift_formula(master->second.formula, std::int64_t{cell.row} - master->second.row,
                                std::int64_t{cell.column} - master->second.column);
      }
    }
    auto added = builder.add(SheetCell{cell.row, cell.column, std::move(*value), std::move(formula)});
    // Passed on unchanged, so that the builder's own error kind reaches the caller instead of
    // `values`.
    if (!added) return std::unexpected(added.error());
  }
  return builder.take();
}

// The part that the first internal relationship of this kind names, when the package holds it.
const std::string* present_part(const ZipReader& archive, const PackageRelationships& rels, std::string_view kind) {
  for (const PackageRelationship& relationship : rels.list()) {
    if (relationship.external || !relationship.is(kind)) continue;
    // The first match decides: if its part is not in the archive, no later relationship is tried.
    // The pointer refers into `rels`, which must outlive it.
    return has_part(archive, relationship.target) ? &relationship.target : nullptr;
  }
  return nullptr;
}

// The part of this kind read by `parse`, or nothing read (`Parsed{}`) when the package lacks it.
template <class Parsed, class Parse>
std::expected<Parsed, std::string> read_optional_part(ZipReader& archive, const PackageRelationships& rels,
                                                      std::string_view kind, Parse parse) {
  const std::string* part = present_part(archive, rels, kind);
  // Only absence is forgiven; a part that is present but cannot be read or parsed fails the open.
  if (part == nullptr) return Parsed{};
  auto text = read_part(archive, *part);
  if (!text) return failure(text.error());
  return parse(*text);
}

}  // namespace

// Reads everything that the sheets have in common, then hands the archive over to the workbook.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx_workbook(ZipReader archive) {
  auto package = read_relationships(archive, "");
  if (!package) return failure(package.error());
  std::string workbook_part(kDefaultWorkbook);
  // The package relationships decide where the workbook part lies; the usual path is only the
  // fallback.
  if (auto found = package->by_type.find("officeDocument"); found != package->by_type.end()) workbook_part = found->second;
  auto xml = read_part(archive, workbook_part);
  if (!xml) return failure(xml.error());
  // Relationships of the workbook part itself, which link its sheets, strings and styles to their
  // parts.
  auto rels = read_package_relationships(archive, workbook_part);
  if (!rels) return failure(rels.error());

  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  XmlTokenizer tokenizer(*xml);
  while (true) {
    auto event = tokenizer.next();
    if (!event) return failure(workbook_part + ": " + event.error().text);
    if (event->kind == XmlEvent::Kind::end_of_input) break;
    if (!is_open(*event)) continue;
    std::string_view local = xml_local_name(event->name);
    // When the attribute or the whole element is missing, the 1900 system applies.
    if (local == "workbookPr") date1904 = is_true(xml_attribute(*event, "date1904"));
    if (local != "sheet") continue;
    auto name = xml_attribute(*event, "name");
    if (!name) return failure("sheet without name");
    if (auto checked = xml_check_utf8(*name); !checked) return failure(workbook_part + ": " + checked.error().text);
    // A stale entry (an old macro sheet's r:id="") points at no part: a sheet without cells.
    const PackageRelationship* part = rels->by_id(xml_attribute(*event, "id").value_or(""));
    if (part == nullptr || part->external) {
      sheets.push_back({std::move(*name), {}, true});
    } else {
      // A chart sheet keeps its place in the list, so that sheet indices still match the
      // workbook's order.
      sheets.push_back({std::move(*name), part->target, part->is("chartsheet")});
    }
  }

  // A shared-strings or styles part that the workbook names but the package lacks leaves the
  // workbook without strings (cells that point at one fail) or without number formats.
  auto strings = read_optional_part<std::vector<std::string>>(archive, *rels, "sharedStrings", read_shared_strings);
  // The message already carries the "XLSX: " prefix, so it does not go through failure() again.
  if (!strings) return std::unexpected(std::move(strings.error()));
  auto styles = read_optional_part<Styles>(archive, *rels, "styles", read_styles);
  if (!styles) return std::unexpected(std::move(styles.error()));
  // The archive is moved only now, after the last read from it in this function; sheet parts are
  // read through the workbook from here on.
  return std::make_unique<XlsxWorkbook>(std::move(archive), std::move(sheets), std::move(*strings), std::move(*styles),
                                        date1904);
}

}  // namespace qw::convert
