#pragma once

#include <expected>
#include <memory>
#include <string>

#include "convert/package/zip_reader.h"
#include "convert/sheets/workbook.h"

namespace qw::convert {

// An ODS workbook: the tables of "content.xml" in a ZIP archive. Numbers, percentages and
// currencies by their stored value, booleans, dates and durations by their stored ISO text,
// strings from their paragraphs (joined by line feeds; text:s, text:tab and text:line-break
// expanded; annotations left out). A repeated cell or row that holds something is shown at every
// position it covers, counted against the sheet's limits as each cell is read and before one copy
// is made, and fails the sheet when it reaches past row 1,048,576 or column 16,384; repeated empty
// cells and rows only advance the position. Formulas lose their "of:" namespace, and their
// bracketed references read as A1 text: "of:=[.A1]*2" is "=A1*2".
std::expected<std::unique_ptr<Workbook>, std::string> open_ods_workbook(ZipReader archive);

// An OpenFormula text in the A1 form the tables show: "of:=SUM([.A1:.B2];[Sheet2.C3])" →
// "=SUM(A1:B2,Sheet2!C3)".
std::string ods_formula_text(std::string_view formula);

}  // namespace qw::convert
