#include "convert/sheets/ods_workbook.h"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "convert/package/xml_content.h"

namespace qw::convert {

namespace {

constexpr std::string_view kContent = "content.xml";
constexpr std::uint64_t kMaxRows = 1048576;
constexpr std::uint64_t kMaxColumns = 16384;

std::unexpected<std::string> failure(std::string text) { return std::unexpected("ODS: " + std::move(text)); }

std::uint64_t repeat_count(const XmlEvent& tag, std::string_view attribute) {
  auto text = xml_attribute(tag, attribute);
  std::uint64_t count = 1;
  if (!text) return count;
  auto result = std::from_chars(text->data(), text->data() + text->size(), count);
  // A count past 64 bits reaches past any sheet just as the largest one does.
  if (result.ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (result.ec != std::errc() || count == 0) return 1;
  return count;
}

// A cell as content.xml states it, before its repetition.
struct OdsCell {
  CellValue value;
  std::string formula;
  bool has_content() const { return !std::holds_alternative<std::monostate>(value) || !formula.empty(); }
};

// The text of a cell's paragraphs: text:p and text:h each a line, spaces and breaks expanded,
// annotations skipped. A text:s element stands for up to 65536 spaces, so a text longer than the
// Markdown may hold fails as soon as it grows past that.
std::expected<std::string, XmlError> cell_paragraphs(XmlTokenizer& tokenizer, const SheetLimits& limits) {
  std::string out;
  int depth = 1;
  int annotation_depth = 0;
  bool first_paragraph = true;
  while (true) {
    auto event = tokenizer.next();
    if (!event) return std::unexpected(event.error());
    std::string_view local = xml_local_name(event->name);
    switch (event->kind) {
      case XmlEvent::Kind::start_tag:
        ++depth;
        if (annotation_depth > 0 || local == "annotation") {
          ++annotation_depth;
        } else if (local == "p" || local == "h") {
          if (!first_paragraph) out += '\n';
          first_paragraph = false;
        }
        break;
      case XmlEvent::Kind::empty_tag:
        if (annotation_depth > 0) break;
        if (local == "s") {
          std::uint64_t count = repeat_count(*event, "c");
          out.append(static_cast<std::size_t>(std::min<std::uint64_t>(count, 65536)), ' ');
        } else if (local == "tab") {
          out += '\t';
        } else if (local == "line-break") {
          out += '\n';
        } else if (local == "p" || local == "h") {
          if (!first_paragraph) out += '\n';
          first_paragraph = false;
        }
        break;
      case XmlEvent::Kind::end_tag:
        if (annotation_depth > 0) --annotation_depth;
        if (--depth == 0) return out;
        break;
      case XmlEvent::Kind::end_of_input:
        return out;
      default:
        if (annotation_depth == 0) {
          auto appended = xml_append_text(*event, out);
          if (!appended) return std::unexpected(appended.error());
        }
    }
    if (out.size() > limits.markdown_bytes) return std::unexpected(XmlError{markdown_too_large_text(limits)});
  }
}

std::expected<OdsCell, XmlError> read_cell(XmlTokenizer& tokenizer, const XmlEvent& tag, const SheetLimits& limits) {
  OdsCell cell;
  std::string paragraphs;
  if (tag.kind == XmlEvent::Kind::start_tag) {
    auto text = cell_paragraphs(tokenizer, limits);
    if (!text) return std::unexpected(text.error());
    paragraphs = std::move(*text);
  }
  if (auto formula = xml_attribute(tag, "formula")) cell.formula = ods_formula_text(*formula);
  std::string type = xml_attribute(tag, "value-type").value_or("");
  // LibreOffice marks error results with its own attribute beside office:value-type.
  std::optional<std::string> calc_type;
  std::size_t position = 0;
  while (auto attribute = xml_next_attribute(tag.attributes, position)) {
    if (attribute->name == "calcext:value-type") calc_type = std::string(attribute->raw_value);
  }
  if (calc_type == "error") {
    cell.value = CellError{paragraphs};
  } else if (type == "float" || type == "percentage" || type == "currency") {
    std::string text = xml_attribute(tag, "value").value_or("");
    double number = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size()) {
      cell.value = CellNumber{number};
    } else {
      cell.value = CellText{paragraphs};
    }
  } else if (type == "boolean") {
    cell.value = CellBool{xml_attribute(tag, "boolean-value") == "true"};
  } else if (type == "date") {
    cell.value = CellIsoText{xml_attribute(tag, "date-value").value_or(paragraphs)};
  } else if (type == "time") {
    cell.value = CellIsoText{xml_attribute(tag, "time-value").value_or(paragraphs)};
  } else if (type == "string") {
    cell.value = CellText{xml_attribute(tag, "string-value").value_or(paragraphs)};
  } else if (!paragraphs.empty()) {
    cell.value = CellText{std::move(paragraphs)};
  }
  return cell;
}

struct TableEntry {
  std::string name;
  std::size_t offset;  // of the table's start tag in content.xml
};

class OdsWorkbook final : public Workbook {
 public:
  OdsWorkbook(std::string content, std::vector<TableEntry> tables)
      : content_(std::move(content)), tables_(std::move(tables)) {}

  std::vector<std::string> sheet_names() const override { return sheet_names_of(tables_); }

  std::expected<SheetCells, SheetError> read_sheet(std::size_t index, const SheetLimits& limits) override;

 private:
  std::string content_;
  std::vector<TableEntry> tables_;
};

// A position moved on by a repeat count. Past the sheet's edge the exact position no longer
// matters, only that nothing is shown there: the sum stops growing instead of wrapping.
std::uint64_t advance(std::uint64_t position, std::uint64_t repeat) {
  constexpr std::uint64_t kBeyondTheSheet = std::uint64_t{1} << 40;
  return repeat >= kBeyondTheSheet - std::min(position, kBeyondTheSheet) ? kBeyondTheSheet : position + repeat;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The cells of the row being read, repeated down the row's repeat once it ends. Each cell is
// counted against the sheet's edge and limits as it is read, repeats included, so a row fails at
// its first cell too many instead of after building all of them.
class PendingRow {
 public:
  void start(std::uint64_t row, std::uint64_t repeat) {
    row_ = row;
    repeat_ = repeat;
    cells_.clear();
    cell_count_ = 0;
    text_bytes_ = 0;
  }

  std::expected<void, SheetError> add(const SheetBuilder& builder, std::uint64_t column, std::uint64_t repeat,
                                      OdsCell cell) {
    auto outside = [] { return std::unexpected(SheetError{SheetError::Kind::values, "ODS: cell lies outside the sheet"}); };
    if (row_ >= kMaxRows || repeat_ > kMaxRows - row_) return outside();
    if (column >= kMaxColumns || repeat > kMaxColumns - column) return outside();
    // A row inside the sheet holds at most 2^14 cells, repeated at most 2^20 times; only the text
    // can pass 64 bits, and it stops there.
    cell_count_ += repeat;
    text_bytes_ = saturating_sum(text_bytes_, saturating_product(repeat, shown_bytes(cell.value, cell.formula)));
    auto room = builder.make_room(cell_count_ * repeat_, saturating_product(text_bytes_, repeat_));
    if (!room) return std::unexpected(room.error());
    cells_.push_back({column, repeat, std::move(cell)});
    return {};
  }

  // Builds the row's cells, which make_room has already let in.
  std::expected<void, SheetError> build(SheetBuilder& builder) const {
    if (cells_.empty()) return {};  // an empty row only moves the position, however often repeated
    for (std::uint64_t r = 0; r < repeat_; ++r) {
      for (const Cell& c : cells_) {
        for (std::uint64_t k = 0; k < c.repeat; ++k) {
          auto added = builder.add(SheetCell{static_cast<std::uint32_t>(row_ + r), static_cast<std::uint32_t>(c.column + k),
                                             c.cell.value, c.cell.formula});
          if (!added) return std::unexpected(added.error());
        }
      }
    }
    return {};
  }

 private:
  struct Cell {
    std::uint64_t column;
    std::uint64_t repeat;
    OdsCell cell;
  };
  std::uint64_t row_ = 0;
  std::uint64_t repeat_ = 1;
  std::vector<Cell> cells_;
  std::uint64_t cell_count_ = 0;
  std::uint64_t text_bytes_ = 0;
};

std::expected<SheetCells, SheetError> OdsWorkbook::read_sheet(std::size_t index, const SheetLimits& limits) {
  auto values_error = [](std::string text) {
    return std::unexpected(SheetError{SheetError::Kind::values, "ODS: " + std::move(text)});
  };
  // The tokenizer checks nesting, so the table is read from its own start tag on: a fresh
  // tokenizer over the rest of the file, stopped at the table's end tag.
  XmlTokenizer tokenizer(std::string_view(content_).substr(tables_[index].offset));
  auto start = tokenizer.next();
  if (!start) return values_error(start.error().text);
  if (start->kind == XmlEvent::Kind::empty_tag) return SheetCells{};
  SheetBuilder builder(limits);
  std::uint64_t row = 0;
  int depth = 1;
  PendingRow pending;
  std::uint64_t row_repeat = 1;
  std::uint64_t column = 0;
  bool in_row = false;
  while (depth > 0) {
    auto event = tokenizer.next();
    if (!event) {
      // Past the table's end tag the rest of the document is not this tokenizer's to check.
      return values_error(event.error().text);
    }
    if (event->kind == XmlEvent::Kind::end_of_input) break;
    std::string_view local = xml_local_name(event->name);
    if (event->kind == XmlEvent::Kind::end_tag) {
      --depth;
      if (local == "table-row" && in_row) {
        in_row = false;
        auto built = pending.build(builder);
        if (!built) return std::unexpected(built.error());
        row = advance(row, row_repeat);
      }
      continue;
    }
    if (event->kind == XmlEvent::Kind::start_tag) ++depth;
    bool open = event->kind == XmlEvent::Kind::start_tag || event->kind == XmlEvent::Kind::empty_tag;
    if (!open) continue;
    if (local == "table-row") {
      row_repeat = repeat_count(*event, "number-rows-repeated");
      pending.start(row, row_repeat);
      column = 0;
      if (event->kind == XmlEvent::Kind::empty_tag) {
        row = advance(row, row_repeat);
      } else {
        in_row = true;
      }
    } else if ((local == "table-cell" || local == "covered-table-cell") && in_row) {
      std::uint64_t repeat = repeat_count(*event, "number-columns-repeated");
      bool was_start = event->kind == XmlEvent::Kind::start_tag;
      auto cell = read_cell(tokenizer, *event, limits);
      if (!cell) return values_error(cell.error().text);
      if (was_start) --depth;  // read_cell consumed the cell's end tag
      if (cell->has_content()) {
        auto added = pending.add(builder, column, repeat, std::move(*cell));
        if (!added) return std::unexpected(added.error());
      }
      column = advance(column, repeat);
    }
  }
  return builder.take();
}

std::expected<std::vector<TableEntry>, std::string> list_tables(std::string_view xml) {
  std::vector<TableEntry> tables;
  XmlTokenizer tokenizer(xml);
  while (true) {
    auto event = tokenizer.next();
    if (!event) return failure(std::string(kContent) + ": " + event.error().text);
    if (event->kind == XmlEvent::Kind::end_of_input) return tables;
    bool open = event->kind == XmlEvent::Kind::start_tag || event->kind == XmlEvent::Kind::empty_tag;
    if (open && event->name == "table:table") {
      tables.push_back({xml_attribute(*event, "name").value_or(""), event->offset});
    }
  }
}

}  // namespace

std::string ods_formula_text(std::string_view formula) {
  if (std::size_t colon = formula.find(':'); colon != std::string_view::npos && colon < formula.find('=')) {
    formula.remove_prefix(colon + 1);  // the namespace prefix, "of:" or "oooc:"
  }
  std::string out;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    char c = formula[i];
    if (c == '"') {
      std::size_t end = formula.find('"', i + 1);
      end = end == std::string_view::npos ? formula.size() : end + 1;
      out.append(formula.substr(i, end - i));
      i = end - 1;
    } else if (c == '[') {
      std::size_t end = formula.find(']', i + 1);
      if (end == std::string_view::npos) end = formula.size();
      // [.A1:.B2], [Sheet2.A1], [$'My sheet'.A1]: the sheet before the dot becomes "Sheet!".
      std::string_view inside = formula.substr(i + 1, end - i - 1);
      std::size_t start = 0;
      while (start <= inside.size()) {
        std::size_t colon = inside.find(':', start);
        std::string_view part = inside.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        std::size_t dot = part.rfind('.');
        if (dot != std::string_view::npos) {
          std::string_view sheet = part.substr(0, dot);
          if (sheet.starts_with('$')) sheet.remove_prefix(1);
          if (!sheet.empty()) out.append(sheet).append("!");
          part.remove_prefix(dot + 1);
        }
        out.append(part);
        if (colon == std::string_view::npos) break;
        out += ':';
        start = colon + 1;
      }
      i = end;
    } else if (c == ';') {
      out += ',';
    } else {
      out += c;
    }
  }
  return out;
}

std::expected<std::unique_ptr<Workbook>, std::string> open_ods_workbook(ZipReader archive) {
  auto content = archive.read_entry(kContent);
  if (!content) return failure(std::string(kContent) + ": " + content.error().text);
  auto tables = list_tables(*content);
  if (!tables) return std::unexpected(tables.error());
  return std::make_unique<OdsWorkbook>(std::move(*content), std::move(*tables));
}

}  // namespace qw::convert
