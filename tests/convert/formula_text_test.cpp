// The formula texts that readers rewrite: shared XLSX formulas moved to their cells, ODS formulas
// turned into A1 text.
#include "convert/sheets/formula_shift.h"

#include <gtest/gtest.h>

#include "convert/sheets/ods_workbook.h"

namespace qw::convert {
namespace {

TEST(ShiftFormula, MovesRelativeReferencesOnly) {
  struct Case {
    std::string_view formula;
    std::int64_t rows, columns;
    std::string_view shifted;
  };
  const Case cases[] = {
      {"A1*$B$1", 1, 1, "B2*$B$1"},
      {"$A1+A$1", 2, 3, "$A3+D$1"},
      {"SUM(A1:A3)", 1, 0, "SUM(A2:A4)"},
      {"LOG10(A1)", 0, 1, "LOG10(B1)"},           // a function name that reads as a cell stays
      {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},           // text in quotes stays
      {"'B2 data'!B2+Sheet2!B2", 1, 0, "'B2 data'!B3+Sheet2!B3"},
      {"Table1[A1]+A1", 0, 1, "Table1[A1]+B1"},
      {"A1", -1, 0, "#REF!"},
      {"XFD1", 0, 1, "#REF!"},
      {"1.5E3+E3", 0, 1, "1.5E3+F3"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1+A1", 1, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1+A2"},  // a long name is no cell
  };
  for (const Case& c : cases) EXPECT_EQ(shift_formula(c.formula, c.rows, c.columns), c.shifted) << c.formula;
}

TEST(OdsFormulaText, OpenFormulaToA1) {
  struct Case {
    std::string_view formula, text;
  };
  const Case cases[] = {
      {"of:=[.A1]*2", "=A1*2"},
      {"of:=SUM([.A1:.B2];[Sheet2.C3])", "=SUM(A1:B2,Sheet2!C3)"},
      {"of:=[$'My sheet'.$A$1]", "='My sheet'!$A$1"},
      {"of:=IF([.A1]>0;\"a;b\";\"[x]\")", "=IF(A1>0,\"a;b\",\"[x]\")"},
      {"oooc:=[.A1]", "=A1"},
      {"=1+1", "=1+1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ods_formula_text(c.formula), c.text) << c.formula;
}

}  // namespace
}  // namespace qw::convert
