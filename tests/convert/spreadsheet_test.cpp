#include "convert/sheets/spreadsheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "convert/convert_file.h"
#include "json/writer.h"
#include "support/source_file.h"

namespace qw::convert {
namespace {

std::string sheet_fixture(std::string_view name) { return test::read_convert_fixture("sheets/" + std::string(name)); }

struct Golden {
  std::string_view fixture;
  std::string markdown;
  std::string_view details;
};

// The workbook that LibreOffice saved from formulas_source.xlsx, as its XLS and XLSX readers see it:
// cached results beside decompiled (XLS) or stored (XLSX) formulas, a hidden and an empty sheet.
constexpr std::string_view kCalcTail =
    "\n\n## 工作表：Other\n\n| 行 | A |\n| --- | --- |\n| 1 | 5 |\n\n"
    "## 工作表：Hidden\n\n| 行 | A |\n| --- | --- |\n| 1 | secret |\n\n"
    "## 工作表：Empty\n\n空工作表\n\n";
constexpr std::string_view kCalcDetails =
    R"({"formula_values":"stored","sheets":[)"
    R"({"columns":4,"formula_count":11,"name":"Calc","rows":4,"start_column":"A","start_row":1},)"
    R"({"columns":1,"formula_count":0,"name":"Other","rows":1,"start_column":"A","start_row":1},)"
    R"({"columns":1,"formula_count":0,"name":"Hidden","rows":1,"start_column":"A","start_row":1},)"
    R"({"columns":0,"formula_count":0,"name":"Empty","rows":0}]})";

std::string calc_markdown(std::string_view true_formula, std::string_view c1, std::string_view c2, std::string_view d4) {
  return "## 工作表：Calc\n\n| 行 | A | B | C | D |\n| --- | --- | --- | --- | --- |\n"
         "| 1 | 1 | 2<br>公式：=A1\\*2 | " + std::string(c1) + "<br>公式：=" + std::string(true_formula) +
         " | 3.14<br>公式：=ROUND(PI(),2) |\n"
         "| 2 | 2 | yes<br>公式：=IF(A1\\>0,\"yes\",\"no\") | " + std::string(c2) +
         "<br>公式：=NOT(C1) | 3<br>公式：=\\$A\\$1+A2 |\n"
         "| 3 | 7 | #DIV/0!<br>公式：=A1/0 | 6<br>公式：=Other!A1+1 | -0.01<br>公式：=-A1% |\n"
         "| 4 | 10<br>公式：=SUM(A1:A3) | 2x<br>公式：=A2&\"x\" |  | " + std::string(d4) + " |" +
         std::string(kCalcTail);
}

const Golden kGoldens[] = {
    {"a1_b2.xlsx",
     "## 工作表：Sheet1\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | x |  |\n| 2 |  | 2 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet1","rows":2,"start_column":"A","start_row":1}]})"},
    {"start_c5.xlsx", "## 工作表：Sheet\n\n| 行 | C |\n| --- | --- |\n| 5 | 7 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Sheet","rows":1,"start_column":"C","start_row":5}]})"},
    {"escape.xlsx",
     "## 工作表：Sheet\n\n| 行 | A |\n| --- | --- |\n| 1 | a\\|b |\n| 2 | line1<br>line2 |\n"
     "| 3 | \\$5 \\\\ \\`x\\` \\*y\\* \\_z\\_ \\[l\\] \\<t\\> |\n| 4 | cr\rx |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Sheet","rows":4,"start_column":"A","start_row":1}]})"},
    {"columns.xlsx",
     "## 工作表：AB\n\n| 行 | AB |\n| --- | --- |\n| 1 | ab |\n\n"
     "## 工作表：ZZ\n\n| 行 | ZZ | AAA |\n| --- | --- | --- |\n| 1 | zz | aaa |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"AB","rows":1,"start_column":"AB","start_row":1},)"
     R"({"columns":2,"formula_count":0,"name":"ZZ","rows":1,"start_column":"ZZ","start_row":1}]})"},
    // Serial 60 is the 29 February 1900 the 1900 system counts; 0.5 falls on its day 0; -1 names no
    // date; 61 under an elapsed-time format is still a date-time.
    {"dates_1900.xlsx",
     "## 工作表：Dates\n\n| 行 | A |\n| --- | --- |\n| 1 | 2024-03-05 13:45:30 |\n| 2 | 1900-02-29 00:00:00 |\n"
     "| 3 | 1899-12-31 12:00:00 |\n| 4 | 2024-03-05 12:00:00.5 |\n| 5 | -1 |\n| 6 | 45000 |\n| 7 | 3 |\n"
     "| 8 | 100000000000000000000 |\n| 9 | 0.1 |\n| 10 | -2.5 |\n| 11 | 1900-02-28 00:00:00 |\n"
     "| 12 | 1900-03-01 00:00:00 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Dates","rows":12,"start_column":"A","start_row":1}]})"},
    {"dates_1904.xlsx",
     "## 工作表：Sheet\n\n| 行 | A |\n| --- | --- |\n| 1 | 1904-01-01 00:00:00 |\n| 2 | 1904-01-02 00:00:00 |\n"
     "| 3 | 1904-01-02 18:00:00 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Sheet","rows":3,"start_column":"A","start_row":1}]})"},
    {"bool_error.xlsx",
     "## 工作表：Sheet\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | true | #DIV/0! |\n| 2 | false | #N/A |\n"
     "| 3 |  | #NAME? |\n| 4 |  | #NULL! |\n| 5 |  | #NUM! |\n| 6 |  | #REF! |\n| 7 |  | #VALUE! |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet","rows":7,"start_column":"A","start_row":1}]})"},
    // The sheet name escaped in its heading only; rich runs joined and the phonetic run left out, _x000D_ decoded, an inline string, cells
    // without a reference, both string forms of results, a 1904 workbook, and a shared formula
    // whose dependents get the first cell's formula moved to them.
    {"hand_made.xlsm",
     "## 工作表：Hand & made\\_1\n\n| 行 | A | B | C | D |\n| --- | --- | --- | --- | --- |\n"
     "| 1 | Bold text | a\rb & c |  | inline |\n"
     "| 2 | 10 | 1904-01-01 00:00:00 | 1904-01-02 12:00:00 |  |\n"
     "| 3 | Bold text!<br>公式：=A1&\"!\" | true<br>公式：=1=1 | #DIV/0!<br>公式：=1/0 | 20<br>公式：=SUM(A2:A2)\\*2 |\n"
     "| 4 | 30<br>公式：=A2+\\$A\\$2+Sheet2!A2 | 0<br>公式：=B2+\\$A\\$2+Sheet2!B2 |  |  |\n"
     "| 5 | <br>公式：=A3+\\$A\\$2+Sheet2!A3 | 1<br>公式：=B3+\\$A\\$2+Sheet2!B3 |  |  |\n"
     "| 6 | 6 |  |  |  |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":4,"formula_count":8,"name":"Hand & made_1","rows":6,"start_column":"A","start_row":1}]})"},
    // Packages whose data is intact in an unusual shape: the main part outside xl/ (found through
    // the package relationships), entry names with backslashes, a shared-strings part the
    // workbook names but the package lacks, empty string values, a chart sheet.
    {"workbook_outside_xl.xlsx", "## 工作表：Sheet1\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | moved | 2 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet1","rows":1,"start_column":"A","start_row":1}]})"},
    // Found under its relationship's name in another letter case, outside xl/.
    {"workbook_outside_xl_case.xlsx", "## 工作表：Sheet1\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | moved | 2 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet1","rows":1,"start_column":"A","start_row":1}]})"},
    {"backslash_names.xlsx", "## 工作表：Sheet1\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | slashed | 2 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet1","rows":1,"start_column":"A","start_row":1}]})"},
    {"no_shared_strings.xlsx", "## 工作表：Sheet1\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | 1 | own |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet1","rows":1,"start_column":"A","start_row":1}]})"},
    {"empty_strings.xlsx", "## 工作表：Sheet1\n\n| 行 | B | C | D |\n| --- | --- | --- | --- |\n| 1 |  |  | 4 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":3,"formula_count":0,"name":"Sheet1","rows":1,"start_column":"B","start_row":1}]})"},
    {"chart_sheet.xlsx", "## 工作表：Data\n\n| 行 | A |\n| --- | --- |\n| 1 | 3 |\n\n## 工作表：Chart\n\n空工作表\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Data","rows":1,"start_column":"A","start_row":1},)"
     R"({"columns":0,"formula_count":0,"name":"Chart","rows":0}]})"},
    // A chart sheet whose part the package lacks is still only a chart sheet.
    {"chart_sheet_no_part.xlsx", "## 工作表：Data\n\n| 行 | A |\n| --- | --- |\n| 1 | 3 |\n\n## 工作表：Chart\n\n空工作表\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Data","rows":1,"start_column":"A","start_row":1},)"
     R"({"columns":0,"formula_count":0,"name":"Chart","rows":0}]})"},
    // Stale entries of sheets long gone, one with an empty relationship id, one with an id the
    // workbook's relationships lack: empty sheets beside the one that is read.
    {"stale_sheets.xlsx",
     "## 工作表：Data\n\n| 行 | A |\n| --- | --- |\n| 1 | 3 |\n\n## 工作表：Module\n\n空工作表\n\n## 工作表：Old\n\n空工作表\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Data","rows":1,"start_column":"A","start_row":1},)"
     R"({"columns":0,"formula_count":0,"name":"Module","rows":0},{"columns":0,"formula_count":0,"name":"Old","rows":0}]})"},
    // The workbook, its relationships, its sheet and its shared strings stored under names whose
    // letter case differs from what the relationships say.
    // A sheet whose relationship points outside the package holds no cells.
    {"external_sheet.xlsx", "## 工作表：Data\n\n| 行 | A |\n| --- | --- |\n| 1 | 3 |\n\n## 工作表：Remote\n\n空工作表\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"Data","rows":1,"start_column":"A","start_row":1},)"
     R"({"columns":0,"formula_count":0,"name":"Remote","rows":0}]})"},
    {"letter_case.xlsx", "## 工作表：Sheet1\n\n| 行 | A | B |\n| --- | --- | --- |\n| 1 | any case | 2 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":0,"name":"Sheet1","rows":1,"start_column":"A","start_row":1}]})"},
    // Non-empty repeats shown at every position; empty ones (16000 columns, 1048000 rows) only
    // move on; paragraphs joined by a line feed, the annotation left out.
    {"hand_made.ods",
     "## 工作表：Repeats\n\n| 行 | A | B | C | D | E | F |\n| --- | --- | --- | --- | --- | --- | --- |\n"
     "| 1 | 1.5 | 1.5 | 1.5 |  |  | a  b<br>c\td |\n| 2 | 1.5 | 1.5 | 1.5 |  |  | a  b<br>c\td |\n"
     "| 3 |  |  |  |  |  |  |\n| 4 |  |  |  |  |  |  |\n"
     "| 5 | true | 2024-03-05T13:45:30 | PT12H30M00S | 9<br>公式：=SUM(A1:C2,'My sheet'!A1) | #DIV/0!<br>公式：=1/0 |  |\n\n"
     "## 工作表：Blank\n\n空工作表\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":6,"formula_count":2,"name":"Repeats","rows":5,"start_column":"A","start_row":1},)"
     R"({"columns":0,"formula_count":0,"name":"Blank","rows":0}]})"},
    // xlwt stores no results; its formulas decompile from BIFF8 tokens, a 3-D reference included.
    {"xlwt_formulas.xls",
     "## 工作表：S\n\n| 行 | A | B | C |\n| --- | --- | --- | --- |\n"
     "| 1 | 1 | <br>公式：=A1\\*2 | true |\n"
     "| 2 | 2 | <br>公式：=IF(A1\\>0,\"yes\",\"no\") | text |\n"
     "| 3 | <br>公式：=SUM(A1:A2) | <br>公式：=Other!A1+1 | 2024-03-05 13:45:30 |\n"
     "| 4 |  | <br>公式：=\\$A\\$1-A2^2 | 0.25 |\n"
     "| 5 |  | <br>公式：=AVERAGE(A1:A2,3)&\"x\" |  |\n"
     "| 6 |  | <br>公式：=ROUND(PI(),2)\\<\\>TRUE |  |\n\n"
     "## 工作表：Other\n\n| 行 | A |\n| --- | --- |\n| 1 | 5 |\n\n"
     "## 工作表：Hidden\n\n| 行 | A |\n| --- | --- |\n| 1 | h |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":3,"formula_count":7,"name":"S","rows":6,"start_column":"A","start_row":1},)"
     R"({"columns":1,"formula_count":0,"name":"Other","rows":1,"start_column":"A","start_row":1},)"
     R"({"columns":1,"formula_count":0,"name":"Hidden","rows":1,"start_column":"A","start_row":1}]})"},
    // LibreOffice writes a formula filled down a column as one shared formula (SHRFMLA) whose
    // relative references count from each cell of its range.
    // Excel 5.0/95, by hand: byte strings in Windows-1252 (sheet name, LABEL, RSTRING, string
    // tokens and results), a 3-D area by sheet index, a defined name, a whole column, a shared
    // formula whose RefN counts a column back, and a text whose only byte past ASCII is the euro
    // sign, 0x80.
    {"biff5_hand_made.xls",
     "## 工作表：Données\n\n| 行 | A | B | C | D | E |\n| --- | --- | --- | --- | --- | --- |\n"
     "| 1 | café € | naïve |  |  | 45372<br>公式：=SUM(A:A) |\n"
     "| 2 | 2.5 | 3 | true |  |  |\n"
     "| 3 | 2024-03-05 12:00:00 |  |  |  |  |\n"
     "| 4 | 10<br>公式：=A2\\*2+Rate | écafé €<br>公式：=\"é\"&A1 | 12<br>公式：=SUM(Other!A1:A2) | "
     "oui<br>公式：=IF(C2,\"oui\",\"non\") |  |\n"
     "| 5 | 1 | 10<br>公式：=A5\\*10 |  |  |  |\n"
     "| 6 | 2 | 20<br>公式：=A6\\*10 |  |  |  |\n\n"
     "## 工作表：Other\n\n| 行 | A |\n| --- | --- |\n| 1 | 5 |\n| 2 | 7 |\n| 3 | 5 € |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":5,"formula_count":7,"name":"Données","rows":6,"start_column":"A","start_row":1},)"
     R"({"columns":1,"formula_count":0,"name":"Other","rows":3,"start_column":"A","start_row":1}]})"},
    // Excel 5.0/95 in the double-byte code pages GBK and Shift_JIS.
    {"biff5_cp936.xls",
     "## 工作表：数据\n\n| 行 | A |\n| --- | --- |\n| 1 | 中文文本 |\n| 2 | 中文文本表<br>公式：=A1&\"表\" |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":1,"name":"数据","rows":2,"start_column":"A","start_row":1}]})"},
    {"biff5_cp932.xls",
     "## 工作表：データ\n\n| 行 | A |\n| --- | --- |\n| 1 | 日本語テキスト |\n"
     "| 2 | 日本語テキスト表<br>公式：=A1&\"表\" |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":1,"name":"データ","rows":2,"start_column":"A","start_row":1}]})"},
    // Data tables as TABLE(row input, column input), a deleted input cell as #REF! in its place
    // (I2, J2); text results whose STRING record follows a SHRFMLA (E1), ARRAY (F1) or TABLE (D2)
    // record, or runs on into a CONTINUE record (H1); and cells that keep their stored value without
    // a formula: a shared formula that is absent (G1), unknown tokens (G2), an absent table (G3).
    {"formula_records.xls",
     "## 工作表：F\n\n| 行 | A | B | C | D | E | F | G | H | I | J |\n"
     "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
     "| 1 | 1 | 0<br>公式：=C1\\*10 | 0 |  | 1x<br>公式：=A1&\"x\" | arr<br>公式：=\"arr\" | 42 | "
     "abcdef<br>公式：=\"abc\"&\"def\" |  |  |\n"
     "| 2 | 2 | 20<br>公式：=TABLE(,C1) |  | t<br>公式：=TABLE(A1,) | 2x<br>公式：=A2&\"x\" |  | 7 | "
     "5<br>公式：=TABLE(A1,A2) | 6<br>公式：=TABLE(#REF!,A2) | 7<br>公式：=TABLE(A1,#REF!) |\n"
     "| 3 | 3 | 30<br>公式：=TABLE(,C1) |  |  |  |  | kept |  |  |  |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":10,"formula_count":11,"name":"F","rows":3,"start_column":"A","start_row":1}]})"},
    // Shared formulas whose cells name, with PtgExp, an inner cell of their range (B2, B3, E1, D2)
    // or a cell of no range while lying in one (B4): each gets the formula moved to it. B5 names D2
    // and takes that range's formula before its own; B6, a PtgTbl of no TABLE, keeps its value.
    {"shared_formula_inner.xls",
     "## 工作表：S\n\n| 行 | A | B | C | D | E |\n| --- | --- | --- | --- | --- | --- |\n"
     "| 1 | 1 | 10<br>公式：=A1\\*10 |  | 2<br>公式：=C1+1 | 11<br>公式：=D1+1 |\n"
     "| 2 | 2 | 20<br>公式：=A2\\*10 |  | 3<br>公式：=C2+1 | 21<br>公式：=D2+1 |\n"
     "| 3 | 3 | 30<br>公式：=A3\\*10 |  |  |  |\n"
     "| 4 | 4 | 40<br>公式：=A4\\*10 |  |  |  |\n"
     "| 5 | 5 | 6<br>公式：=A5+1 |  |  |  |\n"
     "| 6 | 6 | 60 |  |  |  |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":5,"formula_count":9,"name":"S","rows":6,"start_column":"A","start_row":1}]})"},
    // The FORMULA record types of Excel 4.0 (A2) and 3.0 (A3, a text result) in a BIFF8 sheet.
    {"old_formula_records.xls",
     "## 工作表：S\n\n| 行 | A |\n| --- | --- |\n| 1 | 1 |\n| 2 | 2<br>公式：=A1\\*2 |\n"
     "| 3 | x<br>公式：=\"x\" |\n| 4 | 4 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":2,"name":"S","rows":4,"start_column":"A","start_row":1}]})"},
    // Stored doubles in their shortest digits: NUMBER (A1, A2), an RK number without its integer
    // flag (A3) and a number token (A6); RK integers exact (A4, A5 divided by 100).
    {"large_numbers.xls",
     "## 工作表：N\n\n| 行 | A |\n| --- | --- |\n| 1 | 19999999991653392000 |\n"
     "| 2 | 12345678" + std::string(135, '0') + " |\n| 3 | 18446744073709552000 |\n| 4 | 536870911 |\n"
     "| 5 | -1234567.89 |\n| 6 | 18446744073709552000<br>公式：=18446744073709552000 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":1,"name":"N","rows":6,"start_column":"A","start_row":1}]})"},
    {"shared_formula.xls",
     "## 工作表：S\n\n| 行 | A | B |\n| --- | --- | --- |\n"
     "| 1 | 1 | 11<br>公式：=A1\\*10+\\$A\\$1 |\n| 2 | 2 | 21<br>公式：=A2\\*10+\\$A\\$1 |\n"
     "| 3 | 3 | 31<br>公式：=A3\\*10+\\$A\\$1 |\n| 4 | 4 | 41<br>公式：=A4\\*10+\\$A\\$1 |\n"
     "| 5 | 5 | 51<br>公式：=A5\\*10+\\$A\\$1 |\n| 6 | 6 | 61<br>公式：=A6\\*10+\\$A\\$1 |\n\n",
     R"({"formula_values":"stored","sheets":[{"columns":2,"formula_count":6,"name":"S","rows":6,"start_column":"A","start_row":1}]})"},
};

// SheetJS wrote the same values as XLSB and XLS (and ODS, where its date is a plain number and
// its error cell is not written).
std::string sheetjs_markdown(std::string_view d2, std::string_view d3) {
  return "## 工作表：Values\n\n| 行 | A | B | C | D | E |\n| --- | --- | --- | --- | --- | --- |\n"
         "| 1 | name | n | ok |  | line<br>break |\n"
         "| 2 | a | 1.5 | true | " + std::string(d2) + " |  |\n"
         "| 3 | b\\|c | -3 | false | " + std::string(d3) + " |  |\n\n"
         "## 工作表：Hidden\n\n| 行 | B |\n| --- | --- |\n| 2 | h |\n\n";
}
constexpr std::string_view kSheetjsDetails =
    R"({"formula_values":"stored","sheets":[{"columns":5,"formula_count":0,"name":"Values","rows":3,"start_column":"A","start_row":1},)"
    R"({"columns":1,"formula_count":0,"name":"Hidden","rows":1,"start_column":"B","start_row":2}]})";

void expect_golden(std::string_view fixture, std::string_view markdown, std::string_view details) {
  SCOPED_TRACE(fixture);
  auto result = convert_spreadsheet(sheet_fixture(fixture));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(result->content.blocks.size(), 1u);
  EXPECT_EQ(result->content.blocks[0].text, markdown);
  EXPECT_EQ(result->content.markdown, std::string(markdown));
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_EQ(json::to_json_text(result->details), details);
}

TEST(ConvertSpreadsheet, Goldens) {
  ASSERT_FALSE(std::empty(kGoldens));
  for (const Golden& golden : kGoldens) expect_golden(golden.fixture, golden.markdown, golden.details);
}

TEST(ConvertSpreadsheet, LibreOfficeWorkbookInEachFormat) {
  // XLS stores the boolean constant as a token, XLSX as the function LibreOffice wrote.
  expect_golden("formulas_cached.xls", calc_markdown("TRUE", "true", "false", "2024-03-05 06:00:00"), kCalcDetails);
  expect_golden("formulas_cached.xlsx", calc_markdown("TRUE()", "true", "false", "2024-03-05 06:00:00"), kCalcDetails);
  // ODS keeps the boolean results as the numbers LibreOffice stored and the date as its ISO text.
  expect_golden("formulas_cached.ods", calc_markdown("TRUE()", "1", "0", "2024-03-05T06:00:00"), kCalcDetails);
}

TEST(ConvertSpreadsheet, SheetjsValuesInEachFormat) {
  expect_golden("sheetjs_values.xlsb", sheetjs_markdown("2024-03-05 12:00:00", "#DIV/0!"), kSheetjsDetails);
  expect_golden("sheetjs_values.xls", sheetjs_markdown("2024-03-05 12:00:00", "#DIV/0!"), kSheetjsDetails);
  expect_golden("sheetjs_values_95.xls", sheetjs_markdown("2024-03-05 12:00:00", "#DIV/0!"), kSheetjsDetails);
  expect_golden("sheetjs_values.ods", sheetjs_markdown("45356.5", ""), kSheetjsDetails);
}

TEST(ConvertSpreadsheet, SharedStringsSplitAcrossContinueRecords) {
  auto result = convert_spreadsheet(sheet_fixture("xlwt_continue.xls"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "中";
  std::string narrow;
  for (int i = 0; i < 4000; ++i) narrow += "ab";
  const std::string& markdown = *result->content.markdown;
  EXPECT_NE(markdown.find("| 1 | string 000 xxxxxxxxxxxxxxxxxxxx | " + wide + " |\n"), std::string::npos);
  EXPECT_NE(markdown.find("| 2 | string 001 xxxxxxxxxxxxxxxxxxxx | " + narrow + " |\n"), std::string::npos);
  EXPECT_NE(markdown.find("| 300 | string 299 xxxxxxxxxxxxxxxxxxxx |  |\n\n"), std::string::npos);
}

struct FailureCase {
  std::string_view fixture;
  std::string_view message;
};

const FailureCase kFailures[] = {
    {"text.xlsx", "工作簿读取：Cannot detect file format"},
    {"no_workbook.xlsx", "工作簿读取：Cannot detect file format"},
    {"cfb_cycle.xls", "工作簿读取：compound file: sector chain loops at sector 0"},
    // The strings part is missing, and a cell points at a string: the reader's own error.
    {"no_shared_strings_used.xlsx", "工作表 Sheet1：cell A1: shared string 0 does not exist"},
    // A sheet name that is not UTF-8 is refused, not passed on.
    {"sheet_name_not_utf8.xlsx", "工作簿读取：XLSX: xl/workbook.xml: cannot decode input using UTF-8: invalid byte sequence"},
    // A1 and XFD1048576: 1.7e10 table cells, refused before any is built.
    {"huge_range.xlsx", "工作表 Sheet：table too large: more than 10000000 cells"},
    // Repeat counts that would wrap past 2^64 leave the 7 past the sheet instead of at row or
    // column 2; one step past the last row or column is outside as well.
    {"ods_wrapping_rows.ods", "工作表 S：ODS: cell lies outside the sheet"},
    {"ods_wrapping_columns.ods", "工作表 S：ODS: cell lies outside the sheet"},
    {"ods_count_past_64_bits.ods", "工作表 S：ODS: cell lies outside the sheet"},
    {"ods_past_last_row.ods", "工作表 S：ODS: cell lies outside the sheet"},
    {"ods_past_last_column.ods", "工作表 S：ODS: cell lies outside the sheet"},
    // One cell element repeated into 16 million cells, one text repeated past the Markdown.
    {"ods_cell_bomb.ods", "工作表 S：table too large: more than 10000000 cells"},
    {"ods_markdown_bomb.ods", "工作表 S：Markdown too large: more than 268435456 bytes"},
    // One cell past the 10,000,000 that the repeats after it fill, refused before the reader comes
    // to a cell past the last column further down.
    {"ods_cell_limit_passed.ods", "工作表 S：table too large: more than 10000000 cells"},
    // A row of 20,000 texts of 65,536 spaces: the 4,097th is past the Markdown, long before the
    // 16,385th is past the last column.
    {"ods_row_of_long_texts.ods", "工作表 S：Markdown too large: more than 268435456 bytes"},
    // 99 MB of bytes that are not UTF-8, which the Markdown writes as 297 MB of U+FFFD.
    {"ods_invalid_utf8_repeats.ods", "工作表 S：Markdown too large: more than 268435456 bytes"},
};

TEST(ConvertSpreadsheet, Failures) {
  ASSERT_FALSE(std::empty(kFailures));
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.fixture);
    auto result = convert_spreadsheet(sheet_fixture(c.fixture));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 422);
    EXPECT_EQ(result.error().code, "invalid_input");
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(ConvertSpreadsheet, OlderBiffInACompoundFileIsNamed) {
  // The Excel 5.0/95 fixture with its first BOF made a BIFF4 one (record type 0x0409).
  std::string bytes = sheet_fixture("biff5_cp936.xls");
  std::size_t bof = bytes.find(std::string("\x09\x08\x08\x00\x00\x05", 6));
  ASSERT_NE(bof, std::string::npos);
  bytes[bof + 1] = '\x04';
  auto result = convert_spreadsheet(bytes);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "工作簿读取：XLS: BIFF4 and older workbooks are not read");
}

TEST(ConvertSpreadsheet, TableLimitsAtTheirEdges) {
  std::string bytes = sheet_fixture("a1_b2.xlsx");
  // A1 and B2 span four table cells.
  EXPECT_TRUE(convert_spreadsheet(bytes, SheetLimits{4, 1 << 20}).has_value());
  auto over = convert_spreadsheet(bytes, SheetLimits{3, 1 << 20});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "工作表 Sheet1：table too large: more than 3 cells");

  std::string_view markdown = kGoldens[0].markdown;
  EXPECT_TRUE(convert_spreadsheet(bytes, SheetLimits{100, markdown.size()}).has_value());
  auto long_text = convert_spreadsheet(bytes, SheetLimits{100, markdown.size() - 1});
  ASSERT_FALSE(long_text.has_value());
  EXPECT_EQ(long_text.error().message,
            "工作表 Sheet1：Markdown too large: more than " + std::to_string(markdown.size() - 1) + " bytes");
}

// The counts an ODS reader keeps before it builds a row: a row's texts counted afresh at each row,
// a row's cells multiplied by its repeat.
TEST(ConvertSpreadsheet, OdsEarlyCountsOfARow) {
  auto texts = convert_spreadsheet(sheet_fixture("ods_rows_of_one_text.ods"), SheetLimits{100, 1000});
  ASSERT_TRUE(texts.has_value()) << texts.error().message;
  EXPECT_TRUE(texts->content.markdown->ends_with("| 4 | " + std::string(200, 'x') + " |\n\n"));
  auto repeated = convert_spreadsheet(sheet_fixture("ods_repeated_row_of_one_cell.ods"), SheetLimits{10, 1 << 20});
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().message, "工作表 S：table too large: more than 10 cells");
}

// Empty repeats only move the position: after a million empty rows and 16,383 empty cells, the
// 7 is the sheet's very last cell.
TEST(ConvertSpreadsheet, OdsEmptyRepeatsReachTheLastCell) {
  auto result = convert_spreadsheet(sheet_fixture("ods_last_cell.ods"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->content.markdown, "## 工作表：S\n\n| 行 | XFD |\n| --- | --- |\n| 1048576 | 7 |\n\n");
  EXPECT_EQ(json::to_json_text(result->details),
            R"({"formula_values":"stored","sheets":[{"columns":1,"formula_count":0,"name":"S","rows":1,)"
            R"("start_column":"XFD","start_row":1048576}]})");
}

// 2,000 rows of 5,000 repeated ones are exactly as many cells as a table may hold.
TEST(ConvertSpreadsheet, OdsRepeatsFillTheCellLimit) {
  auto result = convert_spreadsheet(sheet_fixture("ods_cell_limit_filled.ods"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(json::to_json_text(result->details),
            R"({"formula_values":"stored","sheets":[{"columns":5000,"formula_count":0,"name":"S","rows":2000,)"
            R"("start_column":"A","start_row":1}]})");
  std::string last_row = "\n| 2000 |";
  for (int i = 0; i < 5000; ++i) last_row += " 1 |";
  EXPECT_TRUE(result->content.markdown->ends_with(last_row + "\n\n"));
}

// The reader quotes the 100,000-character cell reference whole; the import keeps 1,200
// characters of its message.
TEST(ConvertImportedFile, ReaderMessagesAreCut) {
  std::string bytes = sheet_fixture("long_cell_reference.xlsx");
  auto direct = convert_spreadsheet(bytes);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().message, "工作表 S：cell reference " + std::string(100000, 'A') + " is not valid");

  ConvertedFile file = convert_imported_file("long.xlsx", "application/octet-stream", std::move(bytes));
  EXPECT_EQ(file.text_status, "error");
  // 21 characters of prefix, then as many letters as fill 1,200.
  EXPECT_EQ(file.import_message, "工作表 S：cell reference " + std::string(1179, 'A'));
  EXPECT_TRUE(file.content.blocks.empty());
}

// Excel 2.x cell records (A2, of each type, NUMBER twice) and a NUMBER cut short (A3) are not read:
// the rows stay in the table, empty, and the import says what it left out, each record counted.
TEST(ConvertImportedFile, UnreadXlsCellRecordsAreReported) {
  ConvertedFile file = convert_imported_file("unread.xls", "application/vnd.ms-excel", sheet_fixture("unread_cell_records.xls"));
  EXPECT_EQ(file.text_status, "partial");
  EXPECT_EQ(file.import_message,
            "工作表 S：XLS: 6 cell records not read (record types 0x0002, 0x0003, 0x0004, 0x0005, 0x0203)");
  EXPECT_EQ(file.content.markdown,
            "## 工作表：S\n\n| 行 | A |\n| --- | --- |\n| 1 | 1 |\n| 2 |  |\n| 3 |  |\n| 4 | kept |\n\n");
}

// 3-D references into other workbooks, quoted with their path, and an external name; formulas
// past the formula cap, one cell's own (A4) and a shared one's two cells (B1, B2), keep their
// values, and the import says how many it left out.
TEST(ConvertImportedFile, XlsFormulasOfOtherWorkbooks) {
  ConvertedFile file = convert_imported_file("books.xls", "application/vnd.ms-excel", sheet_fixture("external_books.xls"));
  EXPECT_EQ(file.text_status, "partial");
  EXPECT_EQ(file.import_message, "工作表 E：XLS: 3 formulas not read (formula text passes 1048576 bytes)");
  EXPECT_EQ(file.content.markdown,
            "## 工作表：E\n\n| 行 | A | B |\n| --- | --- | --- |\n"
            "| 1 | 1<br>公式：='\\[b''s.xls\\]S:\\[b''s.xls\\]T'!A1+ADDIN | 5 |\n"
            "| 2 | 2<br>公式：='\\[b''s.xls\\]S'!B2 | 6 |\n"
            "| 3 | 3<br>公式：=E!B1 |  |\n"
            "| 4 | 4 |  |\n\n");
}

TEST(ConvertImportedFile, SpreadsheetFormatComesFromTheBytes) {
  ConvertedFile xls = convert_imported_file("book.xlsx", "application/octet-stream", sheet_fixture("xlwt_formulas.xls"));
  EXPECT_EQ(xls.text_status, "ready");
  EXPECT_EQ(xls.file_format, "xlsx");
  ASSERT_EQ(xls.content.blocks.size(), 1u);
  EXPECT_TRUE(xls.content.blocks[0].text.starts_with("## 工作表：S\n\n"));
  auto xlwt = std::find_if(std::begin(kGoldens), std::end(kGoldens),
                           [](const Golden& g) { return g.fixture == "xlwt_formulas.xls"; });
  ASSERT_NE(xlwt, std::end(kGoldens));
  EXPECT_EQ(json::to_json_text(xls.import_details), xlwt->details);

  ConvertedFile text = convert_imported_file("notes.xlsx", "text/plain", sheet_fixture("text.xlsx"));
  EXPECT_EQ(text.text_status, "error");
  EXPECT_EQ(text.import_message, "工作簿读取：Cannot detect file format");
  EXPECT_TRUE(text.content.blocks.empty());
  EXPECT_EQ(text.kind, records::DocumentKind::document);
}

}  // namespace
}  // namespace qw::convert
