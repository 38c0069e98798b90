// Reads arbitrary bytes as a notebook. A failure has one of the four messages; an accepted
// notebook's Markdown holds every cell's source in order, and is no longer than the sources with
// their fences, tags and separators.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/notebook.h"
#include "json/convert.h"
#include "util/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool known_failure(std::string_view message) {
  return message.starts_with("Notebook JSON：") || message == "Notebook 需要 cells 数组" ||
         message == "Notebook 单元格需要 source" || message == "Notebook source 行需要字符串";
}

std::string source_of(const qw::json::Value& cell) {
  const qw::json::Value& source = *cell.find("source");
  if (source.is_string()) return source.as_string();
  std::string joined;
  for (const qw::json::Value& line : source.as_array()) joined += line.as_string();
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto content = qw::convert::convert_notebook(bytes);
  if (!content) {
    check(known_failure(content.error()));
    return 0;
  }
  for (const auto& block : content->blocks) check(qw::util::is_valid_utf8(block.text));
  check(content->markdown.has_value());
  const std::string& markdown = *content->markdown;

  // Accepted, so the same reading finds an object with a cells array of cells with sources.
  auto notebook = qw::json::value_from_json_text(bytes);
  check(notebook.has_value());
  std::size_t position = 0;
  std::size_t bound = 0;
  for (const qw::json::Value& cell : notebook->find("cells")->as_array()) {
    std::string source = source_of(cell);
    std::size_t found = markdown.find(source, position);
    check(found != std::string::npos);
    position = found + source.size();
    // Two fences of at most one backtick more than the source holds, the tag and two line breaks,
    // and the blank line before the next cell.
    bound += source.size() + 2 * (source.size() + 4) + size + 4;
  }
  check(markdown.size() <= bound);
  return 0;
}
