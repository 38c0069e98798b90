#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// The text of every page of a PDF in page order, laid out in reading order (poppler's
// "non-raw, non-physical" layout, as pdftotext does by default, each line ending in "\n" and a
// page's text in a blank line, without pdftotext's form feed), or the failure's text. Runs
// poppler in this process: the server goes through extract_pdf_pages_isolated instead.
std::expected<std::vector<std::string>, std::string> extract_pdf_pages(std::string_view bytes);

}  // namespace qw::convert
