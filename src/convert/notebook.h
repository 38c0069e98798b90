#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/workspace.h"

namespace qw::convert {

// A Jupyter notebook's cells as one text block (the sources joined by a blank line) and Markdown
// (code cells fenced with the notebook's language, other cells as they are). Fails with the
// message the import records: "Notebook JSON：" + the JSON error, "Notebook 需要 cells 数组",
// "Notebook 单元格需要 source" or "Notebook source 行需要字符串".
std::expected<records::Content, std::string> convert_notebook(std::string_view bytes);

}  // namespace qw::convert
