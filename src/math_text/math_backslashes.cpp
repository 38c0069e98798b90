#include "math_text/math_backslashes.h"

#include <md4c.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "math_text/latex_check.h"

namespace qw::math_text {
namespace {

// A math span as the Markdown parser met it. Its content is the source between the first and the
// last byte the parser reported from the input: a line break inside a span reaches the parser's
// caller as a space of its own, so for a span over several lines the source is taken as it stands
// (with a block quote's "> " where there is one) and the look-up in the source always finds it.
struct MathSpan {
  bool display = false;
  std::size_t begin = SIZE_MAX;
  std::size_t end = 0;
};

struct Replacement {
  std::size_t begin;
  std::size_t end;
  std::string content;
};

struct SpanCollector {
  std::string_view text;
  std::vector<MathSpan> spans;
  bool inside = false;

  // Where a reported piece lies in the input, or nothing for the parser's own bytes.
  std::optional<std::size_t> offset_of(const MD_CHAR* piece) const {
    auto p = reinterpret_cast<std::uintptr_t>(piece);
    auto start = reinterpret_cast<std::uintptr_t>(text.data());
    if (p < start || p > start + text.size()) return std::nullopt;
    return static_cast<std::size_t>(p - start);
  }
};

int on_enter_span(MD_SPANTYPE type, void*, void* user) {
  auto& c = *static_cast<SpanCollector*>(user);
  if (type == MD_SPAN_LATEXMATH || type == MD_SPAN_LATEXMATH_DISPLAY) {
    c.inside = true;
    c.spans.push_back({type == MD_SPAN_LATEXMATH_DISPLAY});
  }
  return 0;
}

int on_leave_span(MD_SPANTYPE type, void*, void* user) {
  if (type == MD_SPAN_LATEXMATH || type == MD_SPAN_LATEXMATH_DISPLAY) static_cast<SpanCollector*>(user)->inside = false;
  return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* piece, MD_SIZE size, void* user) {
  auto& c = *static_cast<SpanCollector*>(user);
  if (!c.inside || type != MD_TEXT_LATEXMATH) return 0;
  auto offset = c.offset_of(piece);
  if (!offset) return 0;
  MathSpan& span = c.spans.back();
  span.begin = std::min(span.begin, *offset);
  span.end = std::max(span.end, *offset + size);
  return 0;
}

int on_block(MD_BLOCKTYPE, void*, void*) { return 0; }

std::vector<MathSpan> math_spans(std::string_view text) {
  SpanCollector collector{text};
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_LATEXMATHSPANS;
  parser.enter_block = on_block;
  parser.leave_block = on_block;
  parser.enter_span = on_enter_span;
  parser.leave_span = on_leave_span;
  parser.text = on_text;
  md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &collector);
  std::erase_if(collector.spans, [](const MathSpan& s) { return s.begin >= s.end; });
  return collector.spans;
}

// The command pattern \\+[A-Za-z]{2,}: a backslash followed by two ASCII letters.
bool holds_command(std::string_view content) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t i = 0; i + 2 < content.size(); ++i) {
    if (content[i] == '\\' && letter(content[i + 1]) && letter(content[i + 2])) return true;
  }
  return false;
}

// Calls `each(start, length)` for every maximal run of backslashes.
void for_each_backslash_run(std::string_view content, const std::function<void(std::size_t, std::size_t)>& each) {
  for (std::size_t i = 0; i < content.size();) {
    if (content[i] != '\\') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < content.size() && content[i] == '\\') ++i;
    each(start, i - start);
  }
}

// The content with every run divided by the largest power of two dividing them all, or nothing
// when some run has an odd length.
std::optional<std::string> reduce_backslashes(std::string_view content) {
  int shift = 64;
  for_each_backslash_run(content, [&](std::size_t, std::size_t n) { shift = std::min(shift, std::countr_zero(n)); });
  if (shift == 0 || shift == 64) return std::nullopt;
  std::string reduced;
  reduced.reserve(content.size());
  std::size_t copied = 0;
  for_each_backslash_run(content, [&](std::size_t start, std::size_t n) {
    reduced.append(content.substr(copied, start - copied));
    reduced.append(n >> shift, '\\');
    copied = start + n;
  });
  reduced.append(content.substr(copied));
  return reduced;
}

// Widens a span's content to its dollar delimiters.
std::string_view span_source(std::string_view text, const MathSpan& span) {
  std::size_t open = text.rfind('$', span.begin == 0 ? 0 : span.begin - 1);
  std::size_t close = text.find('$', span.end);
  if (open == std::string_view::npos || open >= span.begin) open = span.begin;
  while (open > 0 && text[open - 1] == '$') --open;
  if (close == std::string_view::npos) close = span.end;
  while (close < text.size() && text[close] == '$') ++close;
  return text.substr(open, close - open);
}

std::optional<Replacement> repair_span(std::string_view text, const MathSpan& span) {
  std::string_view content = text.substr(span.begin, span.end - span.begin);
  if (!holds_command(content)) return std::nullopt;
  auto reduced = reduce_backslashes(content);
  if (!reduced) return std::nullopt;
  if (!latex_converts(*reduced, span.display ? MathStyle::display : MathStyle::inline_style)) return std::nullopt;
  std::string_view source = span_source(text, span);
  std::size_t found = source.find(content);
  if (found == std::string_view::npos) return std::nullopt;
  std::size_t begin = static_cast<std::size_t>(source.data() - text.data()) + found;
  return Replacement{begin, begin + content.size(), std::move(*reduced)};
}

}  // namespace

std::optional<std::string> normalize_math_backslashes(std::string_view text) {
  if (text.find("\\\\") == std::string_view::npos) return std::nullopt;
  std::vector<Replacement> replacements;
  for (const MathSpan& span : math_spans(text)) {
    if (auto r = repair_span(text, span)) replacements.push_back(std::move(*r));
  }
  if (replacements.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Replacement& r : replacements) {
    out.append(text.substr(copied, r.begin - copied));
    out.append(r.content);
    copied = r.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace qw::math_text
