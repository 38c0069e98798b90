/*
 * Turns a Jupyter notebook into the two texts an import stores: the cell sources as plain text,
 * and a Markdown form in which code cells are fenced. Both are gathered in one pass over the
 * cells, in order. The first failure, in the JSON or in a cell, is returned as a message and
 * nothing of the notebook is kept.
 */
#include "convert/notebook.h"

#include <vector>

#include "convert/code_fence.h"
#include "json/convert.h"
#include "records/block_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kJsonFailurePrefix = "Notebook JSON：";
constexpr std::string_view kCellsMessage = "Notebook 需要 cells 数组";
constexpr std::string_view kSourceMessage = "Notebook 单元格需要 source";
constexpr std::string_view kSourceLineMessage = "Notebook source 行需要字符串";

// The string at /metadata/language_info/name, or empty.
std::string_view notebook_language(const json::Value& notebook) {
  const json::Value* value = &notebook;
  for (std::string_view key : {"metadata", "language_info", "name"}) {
    // A level that is missing or not an object ends the walk, and code cells then get a fence
    // without a tag.
    value = value->is_object() ? value->find(key) : nullptr;
    if (value == nullptr) return {};
  }
  return value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

std::expected<std::string, std::string> cell_source(const json::Value& cell) {
  const json::Value* source = cell.is_object() ? cell.find("source") : nullptr;
  if (source != nullptr && source->is_string()) return source->as_string();
  if (source == nullptr || !source->is_array()) return std::unexpected(std::string(kSourceMessage));
  std::string joined;
  for (const json::Value& line : source->as_array()) {
    if (!line.is_string()) return std::unexpected(std::string(kSourceLineMessage));
    // No separator is added because the notebook format keeps each line's break inside its string:
    // "a\n" and "b" give "a\nb".
    joined += line.as_string();
  }
  return joined;
}

// A cell without a text cell_type counts as not code, so its source enters the Markdown unfenced.
bool is_code_cell(const json::Value& cell) {
  const json::Value* type = cell.is_object() ? cell.find("cell_type") : nullptr;
  return type != nullptr && type->is_string() && type->as_string() == "code";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

}  // namespace

std::expected<records::Content, std::string> convert_notebook(std::string_view bytes) {
  auto notebook = json::value_from_json_text(bytes);
  if (!notebook) return std::unexpected(std::string(kJsonFailurePrefix) + notebook.error().text());
  const json::Value* cells = notebook->is_object() ? notebook->find("cells") : nullptr;
  if (cells == nullptr || !cells->is_array()) return std::unexpected(std::string(kCellsMessage));
  // A view into the parsed notebook, which therefore has to stay alive and unchanged through the
  // loop.
  std::string_view language = notebook_language(*notebook);
  std::vector<std::string> plain;
  std::vector<std::string> markdown;
  for (const json::Value& cell : cells->as_array()) {
    auto source = cell_source(cell);
    if (!source) return std::unexpected(std::move(source.error()));
    // Must run before the next line moves the source away.
    markdown.push_back(is_code_cell(cell) ? fence_code_block(*source, language) : *source);
    plain.push_back(std::move(*source));
  }
  // An empty cells array passes and gives empty text in both forms.
  records::Content content = records::content_from_text(join(plain, "\n\n"));
  content.markdown = join(markdown, "\n\n");
  return content;
}

}  // namespace qw::convert
