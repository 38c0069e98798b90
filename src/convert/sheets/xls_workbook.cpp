#include "convert/sheets/xls_workbook.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "convert/package/byte_cursor.h"
#include "convert/package/compound_file.h"
#include "convert/sheets/biff_records.h"
#include "convert/sheets/cell_ranges.h"
#include "convert/sheets/cell_text.h"
#include "convert/sheets/formula_decompiler.h"
#include "convert/sheets/xls_globals.h"

namespace qw::convert {

namespace {

// Record types of a worksheet substream (the numbers of the published XLS format).
enum Record : std::uint16_t {
  kInteger2 = 0x0002,  // the cell records of Excel 2.x, which this reader does not read
  kNumber2 = 0x0003,
  kLabel2 = 0x0004,
  kBoolErr2 = 0x0005,
  kFormula = 0x0006,
  kEof = 0x000A,
  kContinue = 0x003C,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kLabelSst = 0x00FD,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kFormula3 = 0x0206,  // the FORMULA numbers of Excel 3.0 and 4.0, laid out as 0x0006 in later streams
  kString = 0x0207,
  kArray = 0x0221,
  kTable = 0x0236,
  kRk = 0x027E,
  kFormula4 = 0x0406,
  kSharedFormula = 0x04BC,
  kBof = 0x0809,
};

// The records that give a cell its value; one that gives none is reported.
bool is_cell_record(std::uint16_t type) {
  switch (type) {
    case kInteger2: case kNumber2: case kLabel2: case kBoolErr2: case kFormula: case kMulRk: case kRString:
    case kLabelSst: case kNumber: case kLabel: case kBoolErr: case kFormula3: case kRk: case kFormula4:
      return true;
    default:
      return false;
  }
}

// The formula of the cells that point at the first cell of a range (PtgExp, PtgTbl): the tokens
// of a SHRFMLA or ARRAY record, decompiled once when a cell first shows them, or the text of a
// TABLE record.
struct RangeFormula {
  RangeTokens tokens;
  std::optional<std::string> text;
};

struct PendingCell {
  std::uint32_t row;
  std::uint32_t column;
  CellValue value;
  std::string_view tokens;  // the cell's own tokens, or empty when it points to a range formula
  std::string_view extra;
  std::optional<CellPosition> anchor;
  bool shared_anchor = false;  // the anchor comes from PtgExp (a SHRFMLA or ARRAY), not PtgTbl (a TABLE)
  bool string_result = false;  // the value comes in the STRING record after the FORMULA
};

SheetError values_error(std::string text) { return SheetError{SheetError::Kind::values, xls_failure_text(std::move(text))}; }

// A FORMULA record: its cached result (a string result comes in the STRING record after it) and
// its tokens, or the range formula it points to.
std::optional<PendingCell> formula_cell(std::string_view data, const XlsGlobals& globals) {
  ByteCursor in(data);
  auto row = in.u16();
  auto column = in.u16();
  auto xf = in.u16();
  auto result = in.bytes(8);
  if (!result || !in.skip(2 + 4)) return std::nullopt;
  auto length = in.u16();
  if (!length) return std::nullopt;
  auto tokens = in.bytes(*length);
  if (!tokens) return std::nullopt;
  PendingCell cell{*row, *column, {}, *tokens, data.substr(in.position()), std::nullopt};
  auto bytes = reinterpret_cast<const unsigned char*>(result->data());
  if (bytes[6] == 0xFF && bytes[7] == 0xFF) {
    switch (bytes[0]) {
      case 0:
        cell.string_result = true;
        break;
      case 1:
        cell.value = CellBool{bytes[2] != 0};
        break;
      case 2:
        cell.value = CellError{std::string(biff_error_text(bytes[2]).value_or("#N/A"))};
        break;
      default:  // 3: the empty string
        break;
    }
  } else {
    cell.value = globals.number(*ByteCursor(*result).f64(), *xf);
  }
  // PtgExp or PtgTbl alone: the row and column of the range's first cell.
  if (tokens->size() == 5 && ((*tokens)[0] == 0x01 || (*tokens)[0] == 0x02)) {
    cell.anchor = CellPosition{load_u16(tokens->data() + 1), load_u16(tokens->data() + 3)};
    cell.shared_anchor = (*tokens)[0] == 0x01;
  }
  return cell;
}

// Points each PtgExp that names no range's first cell at the shared or array range that holds the
// cell it names, or else at the one that holds the cell itself: writers have been seen naming an
// inner cell of the range. Cells that neither finds keep their anchor and find no formula.
void anchor_in_holding_ranges(std::vector<PendingCell>& cells, const std::map<CellPosition, RangeFormula>& ranges,
                              const std::vector<CellRange>& shared_ranges) {
  std::vector<std::size_t> astray;
  std::vector<CellPosition> positions;  // per cell astray: the cell named, then the cell itself
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const PendingCell& cell = cells[index];
    if (!cell.anchor || !cell.shared_anchor || ranges.contains(*cell.anchor)) continue;
    astray.push_back(index);
    positions.push_back(*cell.anchor);
    positions.emplace_back(cell.row, cell.column);
  }
  if (astray.empty()) return;
  auto holding = holding_ranges(shared_ranges, positions);
  for (std::size_t index = 0; index < astray.size(); ++index) {
    auto range = holding[2 * index] ? holding[2 * index] : holding[2 * index + 1];
    if (!range) continue;
    cells[astray[index]].anchor = CellPosition{shared_ranges[*range].first_row, shared_ranges[*range].first_column};
  }
}

// The warning for cell records that gave no cell (cut short, or of a kind not read), by type.
std::string unread_records_text(const std::map<std::uint16_t, std::uint64_t>& unread) {
  std::uint64_t count = 0;
  std::string types;
  for (auto [type, records] : unread) {
    count += records;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(type));
    types += (types.empty() ? "" : ", ") + std::string(hex);
  }
  return xls_failure_text(std::to_string(count) + (count == 1 ? " cell record" : " cell records") +
                          " not read (record " + (unread.size() == 1 ? "type " : "types ") + types + ")");
}

// A STRING record: the text result of the formula before it, its characters running on into
// CONTINUE records (BIFF8) when long.
std::string string_result(std::string_view data, BiffRecordReader& records, const XlsGlobals& globals) {
  if (globals.version == BiffVersion::biff5) {
    ByteCursor in(data);
    return globals.long_string(in).value_or("");
  }
  std::vector<std::string_view> segments{data};
  while (records.peek_type() == kContinue) {
    auto next = records.next();
    if (!next) break;
    segments.push_back(next->data);
  }
  return ContinuedReader(std::move(segments)).unicode_string().value_or("");
}

// A TABLE record (a what-if data table) as the formula its cells show: TABLE(row input, column
// input), the input cell a one-input table lacks left empty. The record names the table's result
// range, whose cells point at its first cell (PtgTbl); a one-input table gives its input cell in
// the first pair of fields and says in the flags whether it is a row (0x04) or column input.
std::optional<std::pair<CellPosition, RangeFormula>> table_formula(std::string_view data) {
  ByteCursor in(data);
  auto first_row = in.u16();
  in.skip(2);
  auto first_column = in.u8();
  in.skip(1);
  auto flags = in.u8();
  in.skip(1);
  auto row_input_row = in.u16(), row_input_column = in.u16();
  auto column_input_row = in.u16(), column_input_column = in.u16();
  if (!first_row || !first_column || !flags || !column_input_column) return std::nullopt;
  auto cell = [](std::uint16_t row, std::uint16_t column, bool deleted) {
    return deleted ? std::string("#REF!") : column_letters(column & 0xFF) + std::to_string(row + 1);
  };
  bool row_input = *flags & 0x04, two_inputs = *flags & 0x08;
  std::string first = cell(*row_input_row, *row_input_column, *flags & 0x10);
  std::string text;
  if (two_inputs) {
    text = "TABLE(" + first + "," + cell(*column_input_row, *column_input_column, *flags & 0x20) + ")";
  } else {
    text = row_input ? "TABLE(" + first + ",)" : "TABLE(," + first + ")";
  }
  return std::pair{CellPosition{*first_row, *first_column}, RangeFormula{{}, std::move(text)}};
}

class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(std::string stream, XlsGlobals globals) : stream_(std::move(stream)), globals_(std::move(globals)) {}

  std::vector<std::string> sheet_names() const override { return sheet_names_of(globals_.sheets); }

  std::expected<SheetCells, SheetError> read_sheet(std::size_t index, const SheetLimits& limits) override;

 private:
  // The cell's formula text; empty when its range formula is absent or its tokens cannot be
  // read, so that the cell still shows its stored value. A range formula is decompiled once for
  // all its cells, each cell refused for its length noted.
  std::string formula(const PendingCell& cell, std::map<CellPosition, RangeFormula>& ranges,
                      RefusedFormulas& refused) const {
    FormulaContext context{globals_.version == BiffVersion::biff5 ? FormulaDialect::biff5 : FormulaDialect::biff8,
                           cell.row,
                           cell.column,
                           &globals_.names,
                           &globals_.sheet_prefixes,
                           &globals_.external_names,
                           &globals_.code_page,
                           &globals_.boundsheet_names};
    if (!cell.anchor) return cell_formula_text(cell.tokens, cell.extra, context, refused);
    auto found = ranges.find(*cell.anchor);
    if (found == ranges.end()) return {};
    RangeFormula& range = found->second;
    if (range.text) return *range.text;
    return range.tokens.text_at(context, refused);
  }

  std::string stream_;
  XlsGlobals globals_;
};

std::expected<SheetCells, SheetError> XlsWorkbook::read_sheet(std::size_t index, const SheetLimits& limits) {
  std::uint32_t offset = globals_.sheets[index].offset;
  if (offset >= stream_.size()) return std::unexpected(values_error("sheet offset lies outside the workbook stream"));
  BiffRecordReader records(stream_, offset);
  auto bof = records.next();
  if (!bof || bof->type != kBof) return std::unexpected(values_error("sheet does not start with BOF"));
  std::vector<PendingCell> cells;
  std::map<CellPosition, RangeFormula> ranges;
  std::vector<CellRange> shared_ranges;  // of the SHRFMLA and ARRAY records, which PtgExp names
  std::map<std::uint16_t, std::uint64_t> unread;  // cell records that gave no cell, by type
  // The formula whose text result the next STRING record holds; a SHRFMLA, ARRAY or TABLE record
  // may stand between them.
  std::optional<std::size_t> awaiting_string;
  SheetBuilder builder(limits);
  bool cell_read = false;
  auto add_value = [&](std::uint32_t row, std::uint32_t column, CellValue value) {
    cell_read = true;
    return builder.add(SheetCell{row, column, std::move(value), {}});
  };
  int depth = 1;  // embedded chart substreams nest their own BOF … EOF
  bool ended = false;
  while (!ended) {
    auto record = records.next();
    if (!record) return std::unexpected(values_error("sheet ends without EOF"));
    if (record->type == kBof) {
      ++depth;
      continue;
    }
    if (record->type == kEof) {
      ended = --depth == 0;
      continue;
    }
    if (depth != 1) continue;
    bool between = record->type == kSharedFormula || record->type == kArray || record->type == kTable;
    std::optional<std::size_t> string_owner = between ? awaiting_string : std::exchange(awaiting_string, std::nullopt);
    ByteCursor in(record->data);
    std::expected<void, SheetError> added;
    cell_read = false;
    switch (record->type) {
      case kNumber: {
        auto row = in.u16(), column = in.u16(), xf = in.u16();
        auto value = in.f64();
        if (value) added = add_value(*row, *column, globals_.number(*value, *xf));
        break;
      }
      case kRk: {
        auto row = in.u16(), column = in.u16(), xf = in.u16();
        auto rk = in.u32();
        if (rk) added = add_value(*row, *column, globals_.number(rk_number(*rk), *xf));
        break;
      }
      case kMulRk: {
        auto row = in.u16(), first = in.u16();
        if (!first) break;
        for (std::uint32_t column = *first; in.remaining() >= 8 && added; ++column) {
          auto xf = in.u16();
          auto rk = in.u32();
          added = add_value(*row, column, globals_.number(rk_number(*rk), *xf));
        }
        break;
      }
      case kLabelSst: {
        auto row = in.u16(), column = in.u16();
        in.skip(2);
        auto string_index = in.u32();
        if (!string_index) break;
        if (*string_index >= globals_.strings.size()) {
          return std::unexpected(values_error("cell refers to shared string " + std::to_string(*string_index) +
                                              " of " + std::to_string(globals_.strings.size())));
        }
        added = add_value(*row, *column, CellText{globals_.strings[*string_index]});
        break;
      }
      case kLabel: case kRString: {  // the rich runs after an RSTRING's text are left out
        auto row = in.u16(), column = in.u16();
        auto text = in.skip(2) ? globals_.long_string(in) : std::nullopt;
        if (text) added = add_value(*row, *column, CellText{std::move(*text)});
        break;
      }
      case kBoolErr: {
        auto row = in.u16(), column = in.u16();
        in.skip(2);
        auto value = in.u8(), is_error = in.u8();
        if (!is_error) break;
        if (*is_error) {
          added = add_value(*row, *column, CellError{std::string(biff_error_text(*value).value_or("#N/A"))});
        } else {
          added = add_value(*row, *column, CellBool{*value != 0});
        }
        break;
      }
      case kFormula: case kFormula3: case kFormula4:
        if (auto cell = formula_cell(record->data, globals_)) {
          cell_read = true;
          cells.push_back(std::move(*cell));
          if (cells.back().string_result) awaiting_string = cells.size() - 1;
        }
        break;
      case kString: {
        std::string text = string_result(record->data, records, globals_);
        if (string_owner) cells[*string_owner].value = CellText{std::move(text)};
        break;
      }
      case kSharedFormula: case kArray: {
        auto first_row = in.u16(), last_row = in.u16();
        auto first_column = in.u8(), last_column = in.u8();
        // Past the last column, SHRFMLA has a reserved byte and the use count; ARRAY its options
        // and a reserved word.
        if (!last_column || !in.skip(record->type == kSharedFormula ? 2 : 6)) break;
        auto length = in.u16();
        auto tokens = length ? in.bytes(*length) : std::nullopt;
        if (!tokens) break;
        ranges[{*first_row, *first_column}] = RangeFormula{{*tokens, record->data.substr(in.position())}, std::nullopt};
        shared_ranges.push_back(CellRange{*first_row, *last_row, *first_column, *last_column});
        break;
      }
      case kTable:
        if (auto table = table_formula(record->data)) ranges[table->first] = std::move(table->second);
        break;
      default:
        break;
    }
    if (!added) return std::unexpected(added.error());
    if (!cell_read && is_cell_record(record->type)) ++unread[record->type];
  }
  if (!unread.empty()) builder.warn(unread_records_text(unread));
  anchor_in_holding_ranges(cells, ranges, shared_ranges);
  RefusedFormulas refused;
  for (const PendingCell& cell : cells) {
    auto added = builder.add(SheetCell{cell.row, cell.column, cell.value, formula(cell, ranges, refused)});
    if (!added) return std::unexpected(added.error());
  }
  if (refused.any()) builder.warn(xls_failure_text(refused.summary()));
  return builder.take();
}

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xls_workbook(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::unexpected(file.error());
  // Excel 97 and later name the stream "Workbook", Excel 5.0/95 "Book".
  std::string_view name = file->contains("Workbook") ? "Workbook" : "Book";
  if (!file->contains(name)) return std::unexpected(xls_failure_text("compound file holds no Workbook stream"));
  auto stream = file->read_stream(name);
  if (!stream) return std::unexpected(stream.error());
  auto globals = read_xls_globals(*stream);
  if (!globals) return std::unexpected(globals.error());
  return std::make_unique<XlsWorkbook>(std::move(*stream), std::move(*globals));
}

}  // namespace qw::convert
