#include "proposals/canvas_output_block.h"

#include <md4c.h>

#include <optional>

namespace qw::proposals {
namespace {

constexpr std::string_view kNotABlock = "模型画布操作需要 JSON 对象或单个 JSON 代码块";
constexpr std::string_view kBadBlockContent = "模型画布代码块包含无效结构";
constexpr std::string_view kNotOneCompleteBlock = "模型画布输出需要单个完整的 JSON 代码块";

// CommonMark reads U+0000 as U+FFFD.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void append_replacing_nul(std::string& out, std::string_view text) {
  for (std::size_t nul = text.find('\0'); nul != std::string_view::npos; nul = text.find('\0')) {
    out.append(text.substr(0, nul));
    out.append(kReplacementCharacter);
    text.remove_prefix(nul + 1);
  }
  out.append(text);
}

bool is_json_info(std::string_view info) {
  while (!info.empty() && (info.front() == ' ' || info.front() == '\t')) info.remove_prefix(1);
  while (!info.empty() && (info.back() == ' ' || info.back() == '\t')) info.remove_suffix(1);
  if (info.empty()) return true;
  if (info.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((info[i] | 0x20) != "json"[i]) return false;
  }
  return true;
}

// Walks the parser's events: the document, then exactly one fenced block holding only text.
struct BlockReader {
  enum class State { before, inside, after } state = State::before;
  std::string content;
  char fence_char = 0;
  bool after_nullchar = false;  // the last event was MD_TEXT_NULLCHAR
  std::optional<std::string_view> failure;

  int refuse(std::string_view message) {
    failure = message;
    return 1;  // stops the parser
  }
  // Any event but the document's own and the block's text.
  int other_event() {
    switch (state) {
      case State::before:
        return refuse(kNotABlock);
      case State::inside:
        return refuse(kBadBlockContent);
      case State::after:
        break;
    }
    return refuse(kNotOneCompleteBlock);
  }
};

int on_enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
  auto& r = *static_cast<BlockReader*>(user);
  if (type == MD_BLOCK_DOC) return 0;
  if (r.state != BlockReader::State::before || type != MD_BLOCK_CODE) return r.other_event();
  const auto& code = *static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
  std::string_view info(code.info.text == nullptr ? "" : code.info.text, code.info.size);
  if (code.fence_char == 0 || !is_json_info(info)) return r.refuse(kNotABlock);
  r.fence_char = code.fence_char;
  r.state = BlockReader::State::inside;
  return 0;
}

int on_leave_block(MD_BLOCKTYPE type, void*, void* user) {
  auto& r = *static_cast<BlockReader*>(user);
  if (type == MD_BLOCK_DOC) return 0;
  if (r.state != BlockReader::State::inside || type != MD_BLOCK_CODE) return r.other_event();
  r.state = BlockReader::State::after;
  return 0;
}

int on_span(MD_SPANTYPE, void*, void* user) { return static_cast<BlockReader*>(user)->other_event(); }

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto& r = *static_cast<BlockReader*>(user);
  if (r.state != BlockReader::State::inside) return r.other_event();
  const bool after_nullchar = r.after_nullchar;
  r.after_nullchar = false;
  if (type == MD_TEXT_CODE) {
    std::string_view code(text, size);
    // md4c 0.4 reports a NUL of code text as MD_TEXT_NULLCHAR and then once more as the first
    // byte of the text that follows: that byte is the NUL already replaced.
    if (after_nullchar && code.starts_with('\0')) code.remove_prefix(1);
    append_replacing_nul(r.content, code);
  } else if (type == MD_TEXT_NULLCHAR) {
    r.content.append(kReplacementCharacter);
    r.after_nullchar = true;
  } else {
    return r.other_event();
  }
  return 0;
}

// Up to three spaces, then a run of at least `min_run` fence characters; the run's length.
std::size_t fence_run(std::string_view line, char fence_char, std::size_t min_run) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent > 3) return 0;
  std::size_t end = indent;
  while (end < line.size() && line[end] == fence_char) ++end;
  return end - indent >= min_run ? end - indent : 0;
}

// The parser closes a block left open at the end of the document, so whether a closing fence
// came is read from the source: after the first line that opens a fence of this character, a
// line holding a run at least as long and nothing but blanks after it.
bool has_closing_fence(std::string_view source, char fence_char) {
  std::size_t opening = 0;
  while (!source.empty()) {
    std::size_t newline = source.find('\n');
    std::string_view line = source.substr(0, newline);
    source = newline == std::string_view::npos ? std::string_view{} : source.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (opening == 0) {
      opening = fence_run(line, fence_char, 3);
      continue;
    }
    std::size_t run = fence_run(line, fence_char, opening);
    if (run == 0) continue;
    std::size_t rest = line.find_first_not_of(fence_char, line.find(fence_char));
    if (rest == std::string_view::npos || line.find_first_not_of(" \t", rest) == std::string_view::npos) return true;
  }
  return false;
}

error::ApiError invalid(std::string_view message) { return error::api_error_invalid_input(message); }

}  // namespace

std::expected<std::string, error::ApiError> canvas_output_json_text(std::string_view trimmed_answer) {
  if (trimmed_answer.starts_with('{')) return std::string(trimmed_answer);
  BlockReader reader;
  MD_PARSER parser{};
  parser.flags = 0;  // plain CommonMark
  parser.enter_block = on_enter_block;
  parser.leave_block = on_leave_block;
  parser.enter_span = on_span;
  parser.leave_span = on_span;
  parser.text = on_text;
  md_parse(trimmed_answer.data(), static_cast<MD_SIZE>(trimmed_answer.size()), &parser, &reader);
  if (reader.failure) return std::unexpected(invalid(*reader.failure));
  if (reader.state == BlockReader::State::before) return std::unexpected(invalid(kNotABlock));
  if (reader.state == BlockReader::State::inside || !has_closing_fence(trimmed_answer, reader.fence_char)) {
    return std::unexpected(invalid(kNotOneCompleteBlock));
  }
  return std::move(reader.content);
}

}  // namespace qw::proposals
