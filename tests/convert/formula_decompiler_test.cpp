#include "convert/sheets/formula_decompiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/sheets/code_page.h"

namespace qw::convert {
namespace {

// Tokens written by hand after the published BIFF8 and BIFF12 formula grammars.
class Tokens {
 public:
  explicit Tokens(FormulaDialect dialect) : biff12_(dialect == FormulaDialect::biff12) {}

  Tokens& byte(std::uint8_t b) { out_ += static_cast<char>(b); return *this; }
  Tokens& u16(std::uint16_t v) { return byte(v & 0xFF).byte(v >> 8); }
  Tokens& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Tokens& row(std::uint32_t r) { return biff12_ ? u32(r) : u16(static_cast<std::uint16_t>(r)); }
  // Column with its flags: relative column 0x4000, relative row 0x8000.
  Tokens& column(std::uint16_t c, bool column_relative, bool row_relative) {
    return u16(static_cast<std::uint16_t>(c | (column_relative ? 0x4000 : 0) | (row_relative ? 0x8000 : 0)));
  }
  Tokens& ref(std::uint32_t r, std::uint16_t c, bool relative = true) {
    return byte(0x24).row(r).column(c, relative, relative);
  }
  Tokens& area(std::uint32_t r1, std::uint32_t r2, std::uint16_t c1, std::uint16_t c2) {
    return byte(0x25).row(r1).row(r2).column(c1, true, true).column(c2, true, true);
  }
  Tokens& integer(std::uint16_t v) { return byte(0x1E).u16(v); }
  Tokens& number(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    byte(0x1F);
    return u32(static_cast<std::uint32_t>(bits)).u32(static_cast<std::uint32_t>(bits >> 32));
  }
  Tokens& str(std::string_view ascii) {
    byte(0x17);
    if (biff12_) {
      u16(static_cast<std::uint16_t>(ascii.size()));
      for (char c : ascii) u16(static_cast<std::uint8_t>(c));
    } else {
      byte(static_cast<std::uint8_t>(ascii.size())).byte(0);
      out_ += ascii;
    }
    return *this;
  }
  Tokens& func(std::uint16_t index) { return byte(0x41).u16(index); }
  Tokens& func_var(std::uint8_t arguments, std::uint16_t index) { return byte(0x42).byte(arguments).u16(index); }
  const std::string& bytes() const { return out_; }

 private:
  bool biff12_;
  std::string out_;
};

std::string decompile(const Tokens& tokens, const FormulaContext& context, std::string_view extra = {}) {
  auto text = decompile_formula(tokens.bytes(), extra, context);
  return text ? *text : "failed: " + text.error();
}

TEST(DecompileFormula, SameFormulaInBothDialects) {
  for (FormulaDialect dialect : {FormulaDialect::biff8, FormulaDialect::biff12}) {
    SCOPED_TRACE(dialect == FormulaDialect::biff8 ? "biff8" : "biff12");
    FormulaContext context{dialect};
    // SUM(A1:B3)*2
    Tokens sum(dialect);
    sum.area(0, 2, 0, 1).func_var(1, 4).integer(2).byte(0x05);
    EXPECT_EQ(decompile(sum, context), "SUM(A1:B3)*2");
    // IF($C$5>=1.5,"yes","no")&"!" with parentheses kept where the tokens put them
    Tokens choice(dialect);
    choice.ref(4, 2, false).number(1.5).byte(0x0C).str("yes").str("no").func_var(3, 1).byte(0x15).str("!").byte(0x08);
    EXPECT_EQ(decompile(choice, context), "(IF($C$5>=1.5,\"yes\",\"no\"))&\"!\"");
    // -A1%^2, ROUND(PI(),2), unary and fixed-arity functions
    Tokens unary(dialect);
    unary.ref(0, 0).byte(0x14).byte(0x13).integer(2).byte(0x07);
    EXPECT_EQ(decompile(unary, context), "-A1%^2");
    Tokens fixed(dialect);
    fixed.func(19).integer(2).func(27);
    EXPECT_EQ(decompile(fixed, context), "ROUND(PI(),2)");
    // Booleans, errors, a missing argument, comparison and concatenation operators
    Tokens constants(dialect);
    constants.byte(0x1D).byte(1).byte(0x1C).byte(0x07).byte(0x16).func_var(3, 1);
    EXPECT_EQ(decompile(constants, context), "IF(TRUE,#DIV/0!,)");
    // SUM through the attribute token, as Excel writes a one-argument SUM
    Tokens attr_sum(dialect);
    attr_sum.area(0, 9, 3, 3).byte(0x19).byte(0x10).u16(0);
    EXPECT_EQ(decompile(attr_sum, context), "SUM(D1:D10)");
  }
}

TEST(DecompileFormula, Biff12ReferencesPastBiff8Limits) {
  FormulaContext context{FormulaDialect::biff12};
  Tokens far(FormulaDialect::biff12);
  far.ref(1048575, 16383, false);
  EXPECT_EQ(decompile(far, context), "$XFD$1048576");
  Tokens whole_column(FormulaDialect::biff12);
  whole_column.area(0, 1048575, 1, 2).func_var(1, 4);
  EXPECT_EQ(decompile(whole_column, context), "SUM(B:C)");
  Tokens whole_rows(FormulaDialect::biff12);
  whole_rows.area(2, 3, 0, 16383);
  EXPECT_EQ(decompile(whole_rows, context), "3:4");
}

TEST(DecompileFormula, SharedFormulaOffsetsCountFromTheCell) {
  // PtgRefN with row offset -1 and column offset +2, relative both: at C5 it names E4.
  for (FormulaDialect dialect : {FormulaDialect::biff8, FormulaDialect::biff12}) {
    Tokens tokens(dialect);
    std::uint32_t row_offset = dialect == FormulaDialect::biff12 ? 0xFFFFFFFF : 0xFFFF;
    tokens.byte(0x2C).row(row_offset).column(2, true, true);
    FormulaContext context{dialect, 4, 2};
    EXPECT_EQ(decompile(tokens, context), "E4");
  }
}

// BIFF5 token fields: the row word carries the relative flags (0x8000 row, 0x4000 column), the
// column is one byte, 3-D references give an EXTERNSHEET index, 8 unused bytes and two sheet indices.
std::string biff5_cell(std::uint16_t row, std::uint8_t column, bool relative) {
  std::uint16_t word = static_cast<std::uint16_t>(row | (relative ? 0xC000 : 0));
  return {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8), static_cast<char>(column)};
}
std::string biff5_u16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string biff5_ref3d(std::int16_t extern_sheet, std::uint16_t first, std::uint16_t last, std::string cell) {
  return "\x3A" + biff5_u16(static_cast<std::uint16_t>(extern_sheet)) + std::string(8, '\0') + biff5_u16(first) +
         biff5_u16(last) + cell;
}

TEST(DecompileFormula, Biff5Layout) {
  std::vector<std::string> names{"Rate"};
  std::vector<SheetPrefix> prefixes{{.first = "'[book.xls]S'"}};
  std::vector<std::string> addin{"ADDIN"};
  std::vector<std::span<const std::string>> external_names{addin};
  std::vector<std::string> sheets{"Sheet1", "Module", "Sheet3", "A b"};
  CodePage gbk(936);
  FormulaContext context{FormulaDialect::biff5, 4, 2, &names, &prefixes, &external_names, &gbk, &sheets};
  struct Case {
    std::string tokens;
    std::string_view text;
  };
  const Case cases[] = {
      {"\x24" + biff5_cell(16383, 255, false), "$IV$16384"},
      // RefN one row up (a 14-bit offset) and two columns right of C5; an area of whole columns.
      {"\x2C" + biff5_cell(0x3FFF, 2, true), "E4"},
      {"\x25" + biff5_u16(0xC000) + biff5_u16(0xFFFF) + "\x01\x02", "B:C"},
      {biff5_ref3d(-1, 0, 2, biff5_cell(0, 0, false)), "Sheet1:Sheet3!$A$1"},
      {biff5_ref3d(-1, 3, 3, biff5_cell(1, 1, true)), "'A b'!B2"},
      {biff5_ref3d(-1, 2, 9, biff5_cell(0, 0, true)), "#REF!A1"},
      {biff5_ref3d(1, 0, 0, biff5_cell(0, 0, true)), "'[book.xls]S'!A1"},
      {"\x23" + biff5_u16(1) + std::string(12, '\0'), "Rate"},
      {"\x39" + biff5_u16(1) + std::string(8, '\0') + biff5_u16(1) + std::string(12, '\0'), "ADDIN"},
      {"\x39" + biff5_u16(0xFFFE) + std::string(8, '\0') + biff5_u16(1) + std::string(12, '\0'), "Rate"},
      // A string token in the code page: GBK D6 D0 is 中.
      {std::string("\x17\x02\xD6\xD0", 4), "\"中\""},
      {"\x2A" + biff5_cell(0, 0, true), "#REF!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = decompile_formula(c.tokens, {}, context);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.text);
  }
  // An array constant's strings: a one-byte length and the bytes.
  std::string extra = std::string("\x00\x00\x00\x02\x02\xD6\xD0", 7);
  auto array = decompile_formula(std::string("\x60") + std::string(7, '\0'), extra, context);
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(*array, "{\"中\"}");
}

TEST(DecompileFormula, NamesAndSheets) {
  std::vector<std::string> names{"Rate", "Total"};
  std::vector<SheetPrefix> sheets{{.first = "Other"}, {.first = "'My sheet'"}};
  FormulaContext context{FormulaDialect::biff12, 0, 0, &names, &sheets};
  Tokens tokens(FormulaDialect::biff12);
  tokens.byte(0x23).u32(2);                                      // Total
  tokens.byte(0x3A).u16(1).row(0).column(0, true, true);         // 'My sheet'!A1
  tokens.byte(0x03);
  tokens.byte(0x3B).u16(0).row(0).row(1).column(1, false, false).column(1, false, false);  // Other!$B$1:$B$2
  tokens.func_var(1, 4).byte(0x05);
  EXPECT_EQ(decompile(tokens, context), "Total+'My sheet'!A1*SUM(Other!$B$1:$B$2)");
  EXPECT_EQ(formula_sheet_name("AB12"), "'AB12'");
  EXPECT_EQ(formula_sheet_name("it's"), "'it''s'");
  EXPECT_EQ(formula_sheet_name("Sheet_1.x"), "Sheet_1.x");
}

TEST(DecompileFormula, NamedFunctionAndArrayConstant) {
  // FuncVar 255: the name comes first, from a defined name such as "_xlfn.IFERROR".
  std::vector<std::string> names{"_xlfn.IFERROR"};
  FormulaContext context{FormulaDialect::biff8, 0, 0, &names};
  Tokens named(FormulaDialect::biff8);
  named.byte(0x43).u32(1).ref(0, 0).integer(0).func_var(3, 255);
  EXPECT_EQ(decompile(named, context), "IFERROR(A1,0)");
  // {1,"a";TRUE,#N/A}: the values follow the tokens in the extra data.
  Tokens array(FormulaDialect::biff8);
  array.byte(0x60);
  array.u32(0).u16(0).byte(0);
  std::string extra;
  extra += '\x01';  // two columns, less one
  extra += std::string("\x01\x00", 2);  // two rows, less one
  extra += '\x01';
  double one = 1;
  extra.append(reinterpret_cast<const char*>(&one), 8);
  extra += std::string("\x02\x01\x00\x00" "a", 5);
  extra += std::string("\x04\x01\0\0\0\0\0\0\0", 9);
  extra += std::string("\x10\x2A\0\0\0\0\0\0\0", 9);
  EXPECT_EQ(decompile(array, context, extra), "{1,\"a\";TRUE,#N/A}");
}

TEST(DecompileFormula, MalformedTokensFail) {
  FormulaContext context{FormulaDialect::biff8};
  struct Case {
    std::string tokens;
    std::string_view failure;
  };
  const Case cases[] = {
      {std::string("\x03", 1), "formula operator lacks an operand"},
      {std::string("\x1E\x01\x00\x1E\x02\x00", 6), "formula leaves 2 operands"},
      {std::string("\x24\x01", 2), "formula tokens end early"},
      {std::string("\xFF", 1), "formula holds an unknown token 255"},
      {std::string("\x41\xFE\x7F", 3), "formula calls an unknown function 32766"},
      {std::string("\x41\x04\x00", 3), "formula calls SUM without a count"},
      {std::string("\x23\x01\x00\x00\x00", 5), "formula names an unknown defined name"},
      {std::string("\x42\x05\x04\x00", 4), "formula function lacks arguments"},
      {std::string(), "formula leaves 0 operands"},
  };
  for (const Case& c : cases) {
    auto text = decompile_formula(c.tokens, {}, context);
    ASSERT_FALSE(text.has_value()) << *text;
    EXPECT_EQ(text.error(), c.failure);
  }
}

TEST(DecompileFormula, RangeFormulaReadsAtEachCellAsDecompiledThere) {
  // RefN one row up and two columns right, an AreaN from the cell to the next column's row 2,
  // $A$1, and a 3-D reference whose prefix the workbook keeps: decompiled once, written at C5, at
  // A1 (where the row wraps) and at IV65536.
  std::vector<SheetPrefix> prefixes{{.lead = "[b.xls]", .first = "S", .quoted = true}};
  for (FormulaDialect dialect : {FormulaDialect::biff8, FormulaDialect::biff12}) {
    SCOPED_TRACE(dialect == FormulaDialect::biff12 ? "biff12" : "biff8");
    Tokens tokens(dialect);
    std::uint32_t up = dialect == FormulaDialect::biff12 ? 0xFFFFFFFF : 0xFFFF;
    tokens.byte(0x2C).row(up).column(2, true, true);
    tokens.byte(0x2D).row(0).row(1).column(0, true, true).column(1, true, false).byte(0x03);
    tokens.ref(0, 0, false).byte(0x03);
    tokens.byte(0x3A).u16(0).row(0).column(0, true, true).byte(0x03);
    FormulaContext shared{dialect, 0, 0, nullptr, &prefixes};
    auto once = decompile_range_formula(tokens.bytes(), {}, shared);
    ASSERT_TRUE(once.has_value()) << once.error();
    for (auto [row, column] : {std::pair<std::uint32_t, std::uint32_t>{4, 2}, {0, 0}, {65535, 255}}) {
      FormulaContext at{dialect, row, column, nullptr, &prefixes};
      EXPECT_EQ(once->text_at(row, column), decompile(tokens, at));
    }
    EXPECT_EQ(once->text_at(4, 2), "E4+C5:D$2+$A$1+'[b.xls]S'!A1");
  }
}

TEST(DecompileFormula, TextPastOneMebibyteFails) {
  // A long defined name summed 30000 times: 1.2 MB of text from 180 kB of tokens.
  std::vector<std::string> names{std::string(40, 'n')};
  FormulaContext context{FormulaDialect::biff12, 0, 0, &names};
  Tokens tokens(FormulaDialect::biff12);
  tokens.byte(0x23).u32(1);
  for (int i = 1; i < 30000; ++i) tokens.byte(0x23).u32(1).byte(0x03);
  auto text = decompile_formula(tokens.bytes(), {}, context);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "formula text passes 1048576 bytes");
  EXPECT_TRUE(is_formula_too_long(text.error()));
  EXPECT_FALSE(is_formula_too_long("formula tokens end early"));
}

TEST(DecompileFormula, DeepNestingStaysLinear) {
  // 20000 nested parentheses: the tree is written out once, without recursion.
  Tokens tokens(FormulaDialect::biff8);
  tokens.integer(1);
  for (int i = 0; i < 20000; ++i) tokens.byte(0x15);
  auto text = decompile_formula(tokens.bytes(), {}, FormulaContext{FormulaDialect::biff8});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::string(20000, '(') + "1" + std::string(20000, ')'));
}

}  // namespace
}  // namespace qw::convert
