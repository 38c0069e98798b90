#include "convert/sheets/formula_decompiler.h"

#include <optional>

#include "convert/package/byte_cursor.h"
#include "convert/sheets/cell_text.h"
#include "convert/sheets/code_page.h"
#include "convert/sheets/formula_functions.h"

namespace qw::convert {

namespace {

struct Limits {
  std::uint32_t max_row;
  std::uint32_t max_column;
};

Limits limits_of(FormulaDialect dialect) {
  if (dialect == FormulaDialect::biff12) return {1048575, 16383};
  if (dialect == FormulaDialect::biff5) return {16383, 255};
  return {65535, 255};
}

// One cell of a reference with its relative flags; rows and columns of shared formulas (RefN,
// AreaN) are offsets from the formula's cell.
struct CellField {
  std::uint32_t row;
  std::uint32_t column;
  bool row_relative;
  bool column_relative;
};

// The low `bits` bits of a field as a signed number.
std::int64_t sign_extended(std::uint32_t field, int bits) {
  std::int64_t value = field & ((std::uint64_t{1} << bits) - 1);
  return value >= (std::int64_t{1} << (bits - 1)) ? value - (std::int64_t{1} << bits) : value;
}

// A cell reference; in shared formulas (offsets) its relative parts count from the cell the
// formula is written at, wrapping at the sheet's edge.
std::string cell_reference(CellField cell, bool offsets, FormulaDialect dialect, std::uint32_t at_row,
                           std::uint32_t at_column) {
  bool biff12 = dialect == FormulaDialect::biff12, biff5 = dialect == FormulaDialect::biff5;
  Limits limits = limits_of(dialect);
  std::uint32_t row = cell.row, column = cell.column;
  if (offsets) {
    if (cell.column_relative) {
      std::int64_t offset = sign_extended(column, biff12 ? 14 : 8);
      column = static_cast<std::uint32_t>((at_column + offset) & limits.max_column);
    }
    if (cell.row_relative) {
      std::int64_t offset = sign_extended(row, biff12 ? 32 : biff5 ? 14 : 16);
      row = static_cast<std::uint32_t>((at_row + offset) & limits.max_row);
    }
  }
  return (cell.column_relative ? "" : "$") + column_letters(column) + (cell.row_relative ? "" : "$") +
         std::to_string(std::uint64_t{row} + 1);
}

// The longest reference, "$XFD$1048576": what one not yet written counts.
constexpr std::size_t kMaxReferenceText = 12;

// The formula is built as a tree and written out once at the end: joining texts on a stack
// would copy each operand again for every operator above it, quadratic in the token count. A
// part writes its text, then a text the workbook keeps (a view: sheet prefixes and names are
// copied only into formulas written), then a cell counted from where the formula is written, then
// its child.
struct Part {
  std::string text;
  int child = -1;  // a node index, or -1 for literal text
  std::string_view kept = {};
  std::optional<CellField> offset_cell = std::nullopt;
};
using Node = std::vector<Part>;

// Excel caps a formula at 8192 characters; a decompiled text far past that is an attack, since a
// few token bytes can name a long defined name or sheet again and again.
constexpr std::size_t kMaxFormulaText = std::size_t{1} << 20;

class Builder {
 public:
  explicit Builder(FormulaDialect dialect) : dialect_(dialect) {}

  int leaf(std::string text) { return add({Part{std::move(text)}}); }
  int add(Node node) {
    std::size_t size = 0;
    for (const Part& part : node) {
      std::size_t own = part.text.size() + part.kept.size() + (part.offset_cell ? kMaxReferenceText : 0);
      text_bytes_ += own;
      size += own + (part.child >= 0 ? sizes_[part.child] : 0);
    }
    nodes_.push_back(std::move(node));
    sizes_.push_back(size);
    return static_cast<int>(nodes_.size() - 1);
  }

  bool too_long() const { return text_bytes_ > kMaxFormulaText; }
  // Whether a copy of the node's text would pass the cap; counts it if so, without writing it.
  bool copy_too_long(int node) {
    if (text_bytes_ + sizes_[node] <= kMaxFormulaText) return false;
    text_bytes_ += sizes_[node];
    return true;
  }

  std::string write(int root, std::uint32_t row, std::uint32_t column) const {
    return write(root, [&](std::string& out, CellField cell) {
      out += cell_reference(cell, true, dialect_, row, column);
    });
  }

  // The text, each cell counted from where the formula is written handed to `on_cell` at its place.
  std::string write(int root, const auto& on_cell) const {
    std::string out;
    std::vector<std::pair<int, std::size_t>> pending{{root, 0}};
    while (!pending.empty()) {
      auto& [node, part] = pending.back();
      if (part == nodes_[node].size()) {
        pending.pop_back();
        continue;
      }
      const Part& p = nodes_[node][part++];
      out += p.text;
      out += p.kept;
      if (p.offset_cell) on_cell(out, *p.offset_cell);
      if (p.child >= 0) pending.emplace_back(p.child, 0);
    }
    return out;
  }

 private:
  FormulaDialect dialect_;
  std::vector<Node> nodes_;
  std::vector<std::size_t> sizes_;  // per node, its text and its children's
  std::size_t text_bytes_ = 0;
};

std::unexpected<std::string> malformed(std::string_view what) {
  return std::unexpected("formula " + std::string(what));
}

class Decompiler {
 public:
  Decompiler(std::string_view tokens, std::string_view extra, const FormulaContext& context)
      : in_(tokens),
        extra_(extra),
        context_(context),
        biff5_(context.dialect == FormulaDialect::biff5),
        biff12_(context.dialect == FormulaDialect::biff12),
        builder_(context.dialect) {
    limits_ = limits_of(context.dialect);
  }

  // The root of the formula's tree, once every token is read.
  std::expected<int, std::string> run() {
    while (in_.remaining() > 0) {
      std::uint8_t ptg = *in_.u8();
      auto ok = token(ptg);
      if (!ok) return std::unexpected(ok.error());
      if (builder_.too_long()) return malformed("text passes " + std::to_string(kMaxFormulaText) + " bytes");
    }
    if (stack_.size() != 1) return malformed("leaves " + std::to_string(stack_.size()) + " operands");
    return stack_.back();
  }

  Builder& builder() { return builder_; }

 private:
  using Step = std::expected<void, std::string>;

  Step truncated() { return malformed("tokens end early"); }

  std::optional<int> pop() {
    if (stack_.empty()) return std::nullopt;
    int top = stack_.back();
    stack_.pop_back();
    return top;
  }

  void push_text(std::string text) { stack_.push_back(builder_.leaf(std::move(text))); }
  void push_kept(std::string_view text) { stack_.push_back(builder_.add({Part{"", -1, text}})); }
  void push_node(Node node) { stack_.push_back(builder_.add(std::move(node))); }
  // A 3-D reference: its prefix's parts, "!" and the cell or area.
  void push_3d(Node prefix, std::string rest) {
    prefix.push_back(Part{"!"});
    prefix.push_back(Part{std::move(rest)});
    push_node(std::move(prefix));
  }

  Step binary(std::string_view op) {
    auto right = pop();
    auto left = pop();
    if (!left || !right) return malformed("operator lacks an operand");
    stack_.push_back(builder_.add({Part{"", *left}, Part{std::string(op), *right}}));
    return {};
  }

  Step wrap(std::string_view before, std::string_view after) {
    auto operand = pop();
    if (!operand) return malformed("operator lacks an operand");
    stack_.push_back(builder_.add({Part{std::string(before), *operand}, Part{std::string(after)}}));
    return {};
  }

  Step call(std::string name, std::size_t arguments) {
    if (arguments > stack_.size()) return malformed("function lacks arguments");
    Node node{Part{std::move(name) + "("}};
    std::size_t first = stack_.size() - arguments;
    for (std::size_t i = first; i < stack_.size(); ++i) {
      node.push_back(Part{i == first ? "" : ",", stack_[i]});
    }
    node.push_back(Part{")"});
    stack_.resize(first);
    stack_.push_back(builder_.add(std::move(node)));
    return {};
  }

  // FuncVar 255: the function's name is its first operand (an add-in or newer function's name).
  Step call_named(std::size_t arguments) {
    if (arguments == 0 || arguments > stack_.size()) return malformed("function lacks arguments");
    std::size_t first = stack_.size() - arguments;
    // The formula fails after this token then: writing the name would cost as much as the cap.
    if (builder_.copy_too_long(stack_[first])) return {};
    std::string name = builder_.write(stack_[first], context_.row, context_.column);
    if (name.starts_with("_xlfn.")) name.erase(0, 6);
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(first));
    return call(std::move(name), arguments - 1);
  }

  std::optional<std::uint32_t> row_word() {
    if (biff12_) return in_.u32();
    return in_.u16();
  }
  std::optional<std::uint16_t> column_word() {
    if (biff5_) return in_.u8();
    return in_.u16();
  }

  // BIFF5 keeps the relative flags in the row word, BIFF8 and BIFF12 in the column word.
  CellField cell_field(std::uint32_t row_word, std::uint16_t column_word) const {
    if (biff5_) return {row_word & 0x3FFF, column_word, (row_word & 0x8000) != 0, (row_word & 0x4000) != 0};
    return {row_word, column_word & (biff12_ ? 0x3FFFu : 0x00FFu), (column_word & 0x8000) != 0,
            (column_word & 0x4000) != 0};
  }

  std::optional<CellField> cell() {
    auto row = row_word();
    auto column = row ? column_word() : std::nullopt;
    if (!column) return std::nullopt;
    return cell_field(*row, *column);
  }

  // A cell reference whose relative parts are not offsets.
  std::string reference(CellField cell) const { return cell_reference(cell, false, context_.dialect, 0, 0); }

  static std::string column_text(CellField cell) {
    return (cell.column_relative ? "" : "$") + column_letters(cell.column);
  }
  static std::string row_text(CellField cell) {
    return (cell.row_relative ? "" : "$") + std::to_string(std::uint64_t{cell.row} + 1);
  }

  // An area; in shared formulas (offsets) its corners are written where the formula is.
  std::optional<Node> area(bool offsets) {
    auto first_row = row_word();
    auto last_row = first_row ? row_word() : std::nullopt;
    auto first_column = last_row ? column_word() : std::nullopt;
    auto last_column = first_column ? column_word() : std::nullopt;
    if (!last_column) return std::nullopt;
    CellField first = cell_field(*first_row, *first_column), last = cell_field(*last_row, *last_column);
    if (offsets) return Node{Part{"", -1, {}, first}, Part{":", -1, {}, last}};
    if (first.row == 0 && last.row == limits_.max_row) return Node{Part{column_text(first) + ":" + column_text(last)}};
    if (first.column == 0 && last.column == limits_.max_column) {
      return Node{Part{row_text(first) + ":" + row_text(last)}};
    }
    return Node{Part{reference(first) + ":" + reference(last)}};
  }

  // The sizes of a cell and an area reference's fields.
  std::size_t cell_size() const { return biff12_ ? 6 : biff5_ ? 3 : 4; }
  std::size_t area_size() const { return biff12_ ? 12 : biff5_ ? 6 : 8; }

  Node extern_sheet_prefix(std::size_t xti) const {
    if (context_.sheet_prefixes == nullptr || xti >= context_.sheet_prefixes->size()) return Node{Part{"#REF!"}};
    const SheetPrefix& prefix = (*context_.sheet_prefixes)[xti];
    Node parts{Part{prefix.quoted ? "'" : "", -1, prefix.lead}, Part{"", -1, prefix.first}};
    if (!prefix.last.empty()) {
      parts.push_back(Part{":", -1, prefix.lead});
      parts.push_back(Part{"", -1, prefix.last});
    }
    if (prefix.quoted) parts.push_back(Part{"'"});
    return parts;
  }

  // The sheets a 3-D reference names, as the parts of its prefix. BIFF5 gives an EXTERNSHEET index,
  // positive (one-based) for another workbook, and for this workbook the first and last sheet's
  // BOUNDSHEET index.
  std::optional<Node> sheet_prefix() {
    auto xti = in_.u16();
    if (!xti) return std::nullopt;
    if (!biff5_) return extern_sheet_prefix(*xti);
    auto first = in_.skip(8) ? in_.u16() : std::nullopt;
    auto last = first ? in_.u16() : std::nullopt;
    if (!last) return std::nullopt;
    if (auto extern_index = static_cast<std::int16_t>(*xti); extern_index > 0) {
      return extern_sheet_prefix(static_cast<std::size_t>(extern_index - 1));
    }
    const auto* names = context_.sheet_names;
    if (names == nullptr || *first > *last || *last >= names->size()) return Node{Part{"#REF"}};
    return Node{Part{formula_sheet_range((*names)[*first], (*names)[*last])}};
  }

  // A byte string of BIFF5, in the workbook's code page.
  std::optional<std::string> code_page_text(ByteCursor& in, std::size_t length) const {
    auto bytes = in.bytes(length);
    if (!bytes) return std::nullopt;
    return context_.code_page != nullptr ? context_.code_page->decode(*bytes) : CodePage().decode(*bytes);
  }

  // A string of an array constant or a PtgStr: a one-byte (PtgStr) or two-byte length, then BIFF8's
  // flags byte and characters, or BIFF5's bytes.
  std::optional<std::string> counted_string(ByteCursor& in, bool wide_length) const {
    std::optional<std::uint16_t> length = wide_length ? in.u16() : std::optional<std::uint16_t>(in.u8());
    if (!length) return std::nullopt;
    if (biff5_) return code_page_text(in, *length);
    auto flags = in.u8();
    if (!flags) return std::nullopt;
    return (*flags & 1) ? in.utf16(*length) : in.latin1(*length);
  }

  std::optional<std::string> string_constant() {
    std::optional<std::string> text;
    if (biff12_) {
      auto length = in_.u16();
      if (length) text = in_.utf16(*length);
    } else {
      text = counted_string(in_, false);
    }
    if (!text) return std::nullopt;
    std::string quoted = "\"";
    for (char c : *text) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + "\"";
  }

  // An array constant from the extra data: {1,2;3,4}. BIFF12 arrays are refused.
  Step array_constant() {
    if (biff12_) return malformed("array constants are not read");
    auto last_column = extra_.u8();
    auto last_row = extra_.u16();
    if (!last_row) return truncated();
    std::string text = "{";
    for (std::uint32_t row = 0; row <= *last_row; ++row) {
      for (std::uint32_t column = 0; column <= *last_column; ++column) {
        if (column > 0) text += ',';
        auto kind = extra_.u8();
        if (!kind) return truncated();
        std::optional<std::string> item;
        switch (*kind) {
          case 0x00:
            if (extra_.skip(8)) item = "";
            break;
          case 0x01:
            if (auto n = extra_.f64()) item = number_text(*n);
            break;
          case 0x02:
            item = counted_string(extra_, !biff5_);
            if (item) item = "\"" + *item + "\"";
            break;
          case 0x04:
            if (auto b = extra_.u8(); b && extra_.skip(7)) item = *b ? "TRUE" : "FALSE";
            break;
          case 0x10:
            if (auto e = extra_.u8(); e && extra_.skip(7)) item = std::string(biff_error_text(*e).value_or("#N/A"));
            break;
          default:
            return malformed("array holds an unknown value kind");
        }
        if (!item) return truncated();
        text += *item;
      }
      if (row < *last_row) text += ';';
    }
    push_text(text + "}");
    return {};
  }

  Step attribute() {
    auto flags = in_.u8();
    auto data = in_.u16();
    if (!data) return truncated();
    if (*flags & 0x04) {  // choose: a jump table of data + 1 offsets follows
      if (!in_.skip((std::size_t{*data} + 1) * 2)) return truncated();
    }
    if (*flags & 0x10) return wrap("SUM(", ")");
    return {};
  }

  Step name(std::uint32_t index) {
    const auto* names = context_.names;
    if (names == nullptr || index == 0 || index > names->size()) return malformed("names an unknown defined name");
    push_kept((*names)[index - 1]);
    return {};
  }

  // PtgNameX: an XTI and a name index (BIFF5: a one-based EXTERNSHEET index, negative within the
  // workbook, and the name's index among the EXTERNNAME records after it).
  Step external_name() {
    auto xti_field = in_.u16();
    std::size_t xti = xti_field.value_or(0);
    std::optional<std::uint32_t> index;
    if (biff5_) {
      auto extern_index = static_cast<std::int16_t>(xti_field.value_or(0));
      xti = static_cast<std::size_t>(extern_index > 0 ? extern_index - 1 : extern_index < 0 ? -extern_index - 1 : 0);
      index = in_.skip(8) ? in_.u16() : std::nullopt;
      if (index && !in_.skip(12)) index.reset();
    } else {
      index = in_.u32();
    }
    if (!index) return truncated();
    const auto* all = context_.external_names;
    if (all != nullptr && xti < all->size() && *index >= 1 && *index <= (*all)[xti].size()) {
      push_kept((*all)[xti][*index - 1]);
      return {};
    }
    // A name of this workbook reached through its own XTI.
    if (context_.names != nullptr && *index >= 1 && *index <= context_.names->size()) return name(*index);
    return malformed("names an unknown external name");
  }

  Step operand(std::uint8_t base) {
    switch (base) {
      case 0x01: case 0x02:
        return malformed("refers to a shared or table formula it does not hold");
      case 0x03: return binary("+");
      case 0x04: return binary("-");
      case 0x05: return binary("*");
      case 0x06: return binary("/");
      case 0x07: return binary("^");
      case 0x08: return binary("&");
      case 0x09: return binary("<");
      case 0x0A: return binary("<=");
      case 0x0B: return binary("=");
      case 0x0C: return binary(">=");
      case 0x0D: return binary(">");
      case 0x0E: return binary("<>");
      case 0x0F: return binary(" ");
      case 0x10: return binary(",");
      case 0x11: return binary(":");
      case 0x12: return wrap("+", "");
      case 0x13: return wrap("-", "");
      case 0x14: return wrap("", "%");
      case 0x15: return wrap("(", ")");
      case 0x16:
        push_text("");
        return {};
      case 0x17: {
        auto text = string_constant();
        if (!text) return truncated();
        push_text(std::move(*text));
        return {};
      }
      case 0x19: return attribute();
      case 0x1C: {
        auto code = in_.u8();
        if (!code) return truncated();
        push_text(std::string(biff_error_text(*code).value_or("#N/A")));
        return {};
      }
      case 0x1D: {
        auto value = in_.u8();
        if (!value) return truncated();
        push_text(*value ? "TRUE" : "FALSE");
        return {};
      }
      case 0x1E: {
        auto value = in_.u16();
        if (!value) return truncated();
        push_text(std::to_string(*value));
        return {};
      }
      case 0x1F: {
        auto value = in_.f64();
        if (!value) return truncated();
        push_text(number_text(*value));
        return {};
      }
      default:
        return malformed("holds an unknown token " + std::to_string(base));
    }
  }

  Step classed(std::uint8_t base) {
    switch (base) {
      case 0x00: {  // PtgArray: its values follow the tokens
        if (!in_.skip(biff12_ ? 14 : 7)) return truncated();
        return array_constant();
      }
      case 0x01: {  // PtgFunc
        auto index = in_.u16();
        if (!index) return truncated();
        auto function = builtin_function(*index);
        if (!function) return malformed("calls an unknown function " + std::to_string(*index));
        if (function->fixed_arguments < 0) return malformed("calls " + std::string(function->name) + " without a count");
        return call(std::string(function->name), static_cast<std::size_t>(function->fixed_arguments));
      }
      case 0x02: {  // PtgFuncVar
        auto arguments = in_.u8();
        auto index = in_.u16();
        if (!index) return truncated();
        std::uint16_t function_index = *index & 0x7FFF;
        if (function_index == 255) return call_named(*arguments & 0x7F);
        auto function = builtin_function(function_index);
        if (!function) return malformed("calls an unknown function " + std::to_string(function_index));
        return call(std::string(function->name), *arguments & 0x7F);
      }
      case 0x03: {  // PtgName (BIFF5: 12 unused bytes after the index)
        std::optional<std::uint32_t> index = biff5_ ? std::optional<std::uint32_t>(in_.u16()) : in_.u32();
        if (!index || (biff5_ && !in_.skip(12))) return truncated();
        return name(*index);
      }
      case 0x04: case 0x0C: {  // PtgRef, PtgRefN
        auto field = cell();
        if (!field) return truncated();
        if (base == 0x0C) {
          push_node(Node{Part{"", -1, {}, *field}});
        } else {
          push_text(reference(*field));
        }
        return {};
      }
      case 0x05: case 0x0D: {  // PtgArea, PtgAreaN
        auto parts = area(base == 0x0D);
        if (!parts) return truncated();
        push_node(std::move(*parts));
        return {};
      }
      case 0x06: case 0x07: case 0x08:  // PtgMemArea, PtgMemErr, PtgMemNoMem: the subexpression follows
        if (!in_.skip(6)) return truncated();
        if (base == 0x06) return skip_memory_extra();
        return {};
      case 0x09:  // PtgMemFunc
        return in_.skip(2) ? Step{} : truncated();
      case 0x0A: case 0x0B:  // PtgRefErr, PtgAreaErr
        if (!in_.skip(base == 0x0A ? cell_size() : area_size())) return truncated();
        push_text("#REF!");
        return {};
      case 0x19: return external_name();
      case 0x1A: {  // PtgRef3d
        auto sheet = sheet_prefix();
        auto field = sheet ? cell() : std::nullopt;
        if (!field) return truncated();
        push_3d(std::move(*sheet), reference(*field));
        return {};
      }
      case 0x1B: {  // PtgArea3d
        auto sheet = sheet_prefix();
        if (!sheet) return truncated();
        auto parts = area(false);
        if (!parts) return truncated();
        push_3d(std::move(*sheet), std::move(parts->front().text));
        return {};
      }
      case 0x1C: case 0x1D: {  // PtgRefErr3d, PtgAreaErr3d
        auto sheet = sheet_prefix();
        if (!sheet || !in_.skip(base == 0x1C ? cell_size() : area_size())) return truncated();
        push_3d(std::move(*sheet), "#REF!");
        return {};
      }
      default:
        return malformed("holds an unknown token " + std::to_string(base | 0x20));
    }
  }

  // PtgMemArea's ranges sit in the extra data, before any later array's values.
  Step skip_memory_extra() {
    if (biff12_) {
      auto count = extra_.u32();
      if (!count || *count > extra_.remaining() / 16 || !extra_.skip(std::size_t{*count} * 16)) return truncated();
      return {};
    }
    auto count = extra_.u16();
    if (!count || !extra_.skip(std::size_t{*count} * (biff5_ ? 6 : 8))) return truncated();
    return {};
  }

  Step token(std::uint8_t ptg) {
    if (ptg < 0x20) return operand(ptg);
    if (ptg < 0x80) return classed(ptg & 0x1F);
    return malformed("holds an unknown token " + std::to_string(ptg));
  }

  ByteCursor in_;
  ByteCursor extra_;
  const FormulaContext& context_;
  bool biff5_;
  bool biff12_;
  Limits limits_;
  Builder builder_;
  std::vector<int> stack_;
};

bool is_plain_sheet_name(std::string_view name) {
  if (name.empty()) return false;
  char first = name[0];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  // A name that reads as a cell reference (AB12) must be quoted too.
  std::size_t letters = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  if (letters != std::string_view::npos && letters <= 3 &&
      name.find_first_not_of("0123456789", letters) == std::string_view::npos) {
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> biff_error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return std::nullopt;
  }
}

std::string formula_sheet_name(std::string_view name) {
  if (is_plain_sheet_name(name)) return std::string(name);
  std::string quoted = "'";
  for (char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string formula_sheet_range(const std::string& first, const std::string& last) {
  if (first == last) return formula_sheet_name(first);
  std::string both = first + ":" + last;
  if (formula_sheet_name(first) == first && formula_sheet_name(last) == last) return both;
  return formula_sheet_name(both);
}

std::expected<std::string, std::string> decompile_formula(std::string_view tokens, std::string_view extra,
                                                          const FormulaContext& context) {
  Decompiler decompiler(tokens, extra, context);
  auto root = decompiler.run();
  if (!root) return std::unexpected(root.error());
  return decompiler.builder().write(*root, context.row, context.column);
}

// The text written at no cell, and where in it each cell counted from the formula's cell goes.
struct DecompiledFormula::Layout {
  FormulaDialect dialect;
  std::string text;
  std::vector<std::pair<std::size_t, CellField>> cells;
};

DecompiledFormula::DecompiledFormula(std::unique_ptr<const Layout> layout) : layout_(std::move(layout)) {}
DecompiledFormula::DecompiledFormula(DecompiledFormula&&) noexcept = default;
DecompiledFormula& DecompiledFormula::operator=(DecompiledFormula&&) noexcept = default;
DecompiledFormula::~DecompiledFormula() = default;

std::string DecompiledFormula::text_at(std::uint32_t row, std::uint32_t column) const {
  std::string out;
  std::size_t written = 0;
  for (const auto& [at, cell] : layout_->cells) {
    out.append(layout_->text, written, at - written);
    out += cell_reference(cell, true, layout_->dialect, row, column);
    written = at;
  }
  out.append(layout_->text, written);
  return out;
}

std::expected<DecompiledFormula, std::string> decompile_range_formula(std::string_view tokens, std::string_view extra,
                                                                      const FormulaContext& context) {
  Decompiler decompiler(tokens, extra, context);
  auto root = decompiler.run();
  if (!root) return std::unexpected(root.error());
  auto layout = std::make_unique<DecompiledFormula::Layout>();
  layout->dialect = context.dialect;
  layout->text = decompiler.builder().write(*root, [&](std::string& out, CellField cell) {
    layout->cells.emplace_back(out.size(), cell);
  });
  return DecompiledFormula(std::move(layout));
}

bool is_formula_too_long(std::string_view failure) { return failure.starts_with("formula text passes "); }

void RefusedFormulas::note(const std::string& failure) {
  if (!is_formula_too_long(failure)) return;
  ++count_;
  if (reason_.empty()) reason_ = failure;
}

std::string RefusedFormulas::summary() const {
  return std::to_string(count_) + (count_ == 1 ? " formula" : " formulas") + " not read (" + reason_ + ")";
}

std::string cell_formula_text(std::string_view tokens, std::string_view extra, const FormulaContext& context,
                              RefusedFormulas& refused) {
  auto text = decompile_formula(tokens, extra, context);
  if (!text) refused.note(text.error());
  return text.value_or("");
}

std::string RangeTokens::text_at(const FormulaContext& context, RefusedFormulas& refused) {
  if (!decompiled) decompiled = decompile_range_formula(tokens, extra, context);
  if (!*decompiled) {
    refused.note(decompiled->error());
    return {};
  }
  return (*decompiled)->text_at(context.row, context.column);
}

SheetLabel sheet_label(std::string_view name) {
  std::string quoted = formula_sheet_name(name);
  if (quoted.size() == name.size()) return {std::move(quoted), true};
  return {quoted.substr(1, quoted.size() - 2), false};
}

// As formula_sheet_range: a name of another workbook, "[path]" before it, is never plain.
SheetPrefix sheet_range_prefix(std::string_view lead, const SheetLabel& first, const SheetLabel& last) {
  bool same = first.text == last.text && first.plain == last.plain;
  bool plain = lead.empty() && first.plain && last.plain;
  return SheetPrefix{lead, first.text, same ? std::string_view{} : std::string_view(last.text), !plain};
}

}  // namespace qw::convert
