#include "convert/sheets/xls_workbook.h"

#include <bit>
#include <map>
#include <optional>
#include <utility>

#include "convert/package/byte_cursor.h"
#include "convert/package/compound_file.h"
#include "convert/sheets/biff_records.h"
#include "convert/sheets/cell_text.h"
#include "convert/sheets/formula_decompiler.h"
#include "convert/sheets/number_format.h"

namespace qw::convert {

namespace {

// Record types of BIFF8 (the numbers of the published XLS format).
enum Record : std::uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kExternSheet = 0x0017,
  kName = 0x0018,
  kDateMode = 0x0022,
  kExternName = 0x0023,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kSupBook = 0x01AE,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kArray = 0x0221,
  kRk = 0x027E,
  kFormat = 0x041E,
  kSharedFormula = 0x04BC,
  kBof = 0x0809,
};

constexpr std::uint16_t kBiff8 = 0x0600;

constexpr std::string_view kBuiltinNames[] = {
    "Consolidate_Area", "Auto_Open", "Auto_Close", "Extract", "Database", "Criteria", "Print_Area",
    "Print_Titles", "Recorder", "Data_Form", "Auto_Activate", "Auto_Deactivate", "Sheet_Title", "_FilterDatabase"};

std::unexpected<std::string> failure(std::string text) { return std::unexpected("XLS: " + std::move(text)); }

struct SupBook {
  enum class Kind { self, add_in, external } kind = Kind::external;
  std::string path;
  std::vector<std::string> sheets;
  std::vector<std::string> names;  // EXTERNNAME records that follow it
};

struct BoundSheet {
  std::string name;
  std::uint32_t offset;
};

// What the sheets share: strings, formats, names and the XTI table of 3-D references.
struct Globals {
  std::vector<BoundSheet> sheets;
  std::vector<std::string> strings;
  std::map<std::uint16_t, std::string> formats;
  std::vector<std::uint16_t> xf_formats;  // XF index → format id
  bool date1904 = false;
  std::vector<std::string> names;
  std::vector<SupBook> supbooks;
  std::vector<std::string> sheet_prefixes;                 // per XTI
  std::vector<std::vector<std::string>> external_names;    // per XTI

  bool is_date(std::uint16_t xf) const {
    if (xf >= xf_formats.size()) return false;
    std::uint16_t format = xf_formats[xf];
    auto code = formats.find(format);
    return code != formats.end() ? is_date_format_code(code->second) : is_builtin_date_format(format);
  }

  CellValue number(double value, std::uint16_t xf) const {
    if (is_date(xf)) return CellDateTime{value, date1904};
    return CellNumber{value};
  }
};

std::optional<std::string> short_string(ByteCursor& in) {
  auto length = in.u8();
  auto flags = length ? in.u8() : std::nullopt;
  if (!flags) return std::nullopt;
  return (*flags & 1) ? in.utf16(*length) : in.latin1(*length);
}

std::optional<std::string> unicode_string(std::string_view data) {
  return ContinuedReader({data}).unicode_string();
}

// The shared strings, read over the SST record and the CONTINUE records after it.
std::vector<std::string> read_sst(std::string_view first, BiffRecordReader& records) {
  std::vector<std::string_view> segments{first};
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
    if (!text) break;
    strings.push_back(std::move(*text));
  }
  return strings;
}

std::string name_text(std::string_view data) {
  ByteCursor in(data);
  auto flags = in.u16();
  in.skip(1);
  auto length = in.u8();
  if (!flags || !length || !in.skip(2 + 2 + 2 + 4)) return "#NAME?";
  auto string_flags = in.u8();
  if (!string_flags) return "#NAME?";
  auto text = (*string_flags & 1) ? in.utf16(*length) : in.latin1(*length);
  if (!text) return "#NAME?";
  if ((*flags & 0x20) && !text->empty()) {
    auto code = static_cast<unsigned char>((*text)[0]);
    if (code < std::size(kBuiltinNames)) return std::string(kBuiltinNames[code]);
  }
  return *text;
}

SupBook read_supbook(std::string_view data) {
  ByteCursor in(data);
  SupBook book;
  auto sheet_count = in.u16();
  auto marker = in.u16();
  if (!marker) return book;
  if (*marker == 0x0401) {
    book.kind = SupBook::Kind::self;
    return book;
  }
  if (*marker == 0x3A01) {
    book.kind = SupBook::Kind::add_in;
    return book;
  }
  ContinuedReader rest({data.substr(2)});
  book.path = rest.unicode_string().value_or("");
  for (std::uint16_t i = 0; i < *sheet_count; ++i) {
    auto sheet = rest.unicode_string();
    if (!sheet) break;
    book.sheets.push_back(std::move(*sheet));
  }
  return book;
}

std::string sheet_range_prefix(const std::string& first, const std::string& last) {
  if (first == last) return formula_sheet_name(first);
  std::string both = first + ":" + last;
  std::string quoted_first = formula_sheet_name(first), quoted_last = formula_sheet_name(last);
  if (quoted_first == first && quoted_last == last) return both;
  return formula_sheet_name(both);
}

void read_extern_sheet(std::string_view data, Globals& globals) {
  ByteCursor in(data);
  auto count = in.u16();
  if (!count) return;
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto book_index = in.u16();
    auto first = in.u16();
    auto last = in.u16();
    if (!book_index || !first || !last) return;
    std::string prefix = "#REF";
    std::vector<std::string> names;
    if (*book_index < globals.supbooks.size()) {
      const SupBook& book = globals.supbooks[*book_index];
      names = book.names;
      const std::vector<std::string>* sheets = nullptr;
      std::vector<std::string> own;
      if (book.kind == SupBook::Kind::self) {
        for (const BoundSheet& s : globals.sheets) own.push_back(s.name);
        sheets = &own;
      } else if (book.kind == SupBook::Kind::external) {
        sheets = &book.sheets;
      }
      if (sheets != nullptr && *first < sheets->size() && *last < sheets->size()) {
        std::string lead = book.kind == SupBook::Kind::external ? "[" + book.path + "]" : "";
        prefix = sheet_range_prefix(lead + (*sheets)[*first], lead + (*sheets)[*last]);
      }
    }
    globals.sheet_prefixes.push_back(std::move(prefix));
    globals.external_names.push_back(std::move(names));
  }
}

std::expected<Globals, std::string> read_globals(std::string_view stream) {
  BiffRecordReader records(stream, 0);
  auto bof = records.next();
  if (!bof || bof->type != kBof) return failure("workbook stream does not start with BOF");
  ByteCursor bof_data(bof->data);
  if (bof_data.u16().value_or(0) != kBiff8) return failure("only BIFF8 workbooks are read");
  Globals globals;
  std::vector<std::string_view> extern_sheets;
  while (auto record = records.next()) {
    ByteCursor in(record->data);
    switch (record->type) {
      case kEof:
        for (std::string_view data : extern_sheets) read_extern_sheet(data, globals);
        return globals;
      case kFilePass:
        return failure("workbook is encrypted");
      case kBoundSheet: {
        auto offset = in.u32();
        in.skip(1);
        auto type = in.u8();
        auto name = short_string(in);
        if (!offset || !type || !name) return failure("BOUNDSHEET record is cut short");
        if (*type != 6) globals.sheets.push_back({std::move(*name), *offset});  // 6: a VBA module
        break;
      }
      case kDateMode:
        globals.date1904 = in.u16().value_or(0) == 1;
        break;
      case kSst:
        globals.strings = read_sst(record->data, records);
        break;
      case kFormat: {
        auto id = in.u16();
        auto code = unicode_string(record->data.substr(std::min<std::size_t>(2, record->data.size())));
        if (id && code) globals.formats[*id] = std::move(*code);
        break;
      }
      case kXf:
        in.skip(2);
        globals.xf_formats.push_back(in.u16().value_or(0));
        break;
      case kName:
        globals.names.push_back(name_text(record->data));
        break;
      case kSupBook:
        globals.supbooks.push_back(read_supbook(record->data));
        break;
      case kExternName:
        if (!globals.supbooks.empty()) {
          ByteCursor name(record->data);
          name.skip(6);
          globals.supbooks.back().names.push_back(short_string(name).value_or("#NAME?"));
        }
        break;
      case kExternSheet:
        // Read at the end, when every sheet name and SUPBOOK is known.
        extern_sheets.push_back(record->data);
        break;
      default:
        break;
    }
  }
  return failure("workbook globals end without EOF");
}

// A formula whose tokens live in a SHRFMLA or ARRAY record anchored at its range's first cell.
struct SharedFormula {
  std::string_view tokens;
  std::string_view extra;
};

struct PendingCell {
  std::uint32_t row;
  std::uint32_t column;
  CellValue value;
  std::string_view tokens;  // the cell's own tokens, or empty when it points to a shared formula
  std::string_view extra;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> anchor;
};

class XlsWorkbook final : public Workbook {
 public:
  XlsWorkbook(std::string stream, Globals globals) : stream_(std::move(stream)), globals_(std::move(globals)) {}

  std::vector<std::string> sheet_names() const override { return sheet_names_of(globals_.sheets); }

  std::expected<SheetCells, SheetError> read_sheet(std::size_t index, const SheetLimits& limits) override;

 private:
  std::expected<std::string, SheetError> formula(const PendingCell& cell, std::string_view tokens,
                                                 std::string_view extra) const {
    FormulaContext context{FormulaDialect::biff8, cell.row, cell.column, &globals_.names, &globals_.sheet_prefixes,
                           &globals_.external_names};
    auto text = decompile_formula(tokens, extra, context);
    if (!text) {
      return std::unexpected(SheetError{SheetError::Kind::formulas,
                                        "cell " + column_letters(cell.column) + std::to_string(cell.row + 1) + ": " +
                                            text.error()});
    }
    return std::move(*text);
  }

  std::string stream_;
  Globals globals_;
};

SheetError values_error(std::string text) { return SheetError{SheetError::Kind::values, "XLS: " + std::move(text)}; }

std::optional<PendingCell> formula_cell(std::string_view data, const Globals& globals, BiffRecordReader& records) {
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
      case 0:  // a string result, in the STRING record that follows
        if (records.peek_type() == kString) {
          if (auto string = records.next()) cell.value = CellText{unicode_string(string->data).value_or("")};
        }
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
  if (tokens->size() == 5 && (*tokens)[0] == 0x01) {
    cell.anchor = std::pair{std::uint32_t{load_u16(tokens->data() + 1)}, std::uint32_t{load_u16(tokens->data() + 3)}};
  }
  return cell;
}

std::expected<SheetCells, SheetError> XlsWorkbook::read_sheet(std::size_t index, const SheetLimits& limits) {
  std::uint32_t offset = globals_.sheets[index].offset;
  if (offset >= stream_.size()) return std::unexpected(values_error("sheet offset lies outside the workbook stream"));
  BiffRecordReader records(stream_, offset);
  auto bof = records.next();
  if (!bof || bof->type != kBof) return std::unexpected(values_error("sheet does not start with BOF"));
  std::vector<PendingCell> cells;
  std::map<std::pair<std::uint32_t, std::uint32_t>, SharedFormula> shared;
  SheetBuilder builder(limits);
  auto add_value = [&](std::uint32_t row, std::uint32_t column, CellValue value) {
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
    ByteCursor in(record->data);
    std::expected<void, SheetError> added;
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
      case kLabel: case kRString: {
        auto row = in.u16(), column = in.u16();
        auto text = record->data.size() >= 6 ? unicode_string(record->data.substr(6)) : std::nullopt;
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
      case kFormula:
        if (auto cell = formula_cell(record->data, globals_, records)) cells.push_back(std::move(*cell));
        break;
      case kSharedFormula: case kArray: {
        auto first_row = in.u16();
        in.skip(2);
        auto first_column = in.u8();
        // Past the last column, SHRFMLA has a reserved byte and the use count; ARRAY its options
        // and a reserved word.
        if (!first_column || !in.skip(record->type == kSharedFormula ? 3 : 7)) break;
        auto length = in.u16();
        auto tokens = length ? in.bytes(*length) : std::nullopt;
        if (!tokens) break;
        shared[{*first_row, *first_column}] = SharedFormula{*tokens, record->data.substr(in.position())};
        break;
      }
      default:
        break;
    }
    if (!added) return std::unexpected(added.error());
  }
  for (const PendingCell& cell : cells) {
    std::string_view tokens = cell.tokens, extra = cell.extra;
    if (cell.anchor) {
      auto found = shared.find(*cell.anchor);
      if (found == shared.end()) {
        return std::unexpected(SheetError{SheetError::Kind::formulas,
                                          "cell " + column_letters(cell.column) + std::to_string(cell.row + 1) +
                                              ": shared formula is missing"});
      }
      tokens = found->second.tokens;
      extra = found->second.extra;
    }
    auto text = formula(cell, tokens, extra);
    if (!text) return std::unexpected(text.error());
    auto added = builder.add(SheetCell{cell.row, cell.column, cell.value, std::move(*text)});
    if (!added) return std::unexpected(added.error());
  }
  return builder.take();
}

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xls_workbook(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::unexpected(file.error());
  if (!file->contains("Workbook")) {
    if (file->contains("Book")) return failure("BIFF5 and older workbooks are not read");
    return failure("compound file holds no Workbook stream");
  }
  auto stream = file->read_stream("Workbook");
  if (!stream) return std::unexpected(stream.error());
  auto globals = read_globals(*stream);
  if (!globals) return std::unexpected(globals.error());
  return std::make_unique<XlsWorkbook>(std::move(*stream), std::move(*globals));
}

}  // namespace qw::convert
