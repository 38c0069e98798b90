// Reads arbitrary bytes as a canvas run's answer, as the run does: the JSON text of the answer or
// its one code block, then the proposal. A refusal of the text is one of its three 422s; the
// answer that is an object is taken as it is, a code block's text holds no NUL; and an accepted
// proposal, written out and read again, is the same proposal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/convert.h"
#include "proposals/canvas_output.h"
#include "proposals/canvas_output_block.h"
#include "util/unicode_text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool known_refusal(const qw::error::ApiError& error) {
  return error.status == 422 && error.code == "invalid_input" &&
         (error.message == "模型画布操作需要 JSON 对象或单个 JSON 代码块" ||
          error.message == "模型画布代码块包含无效结构" || error.message == "模型画布输出需要单个完整的 JSON 代码块");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view answer = qw::util::trim_white_space(std::string_view(reinterpret_cast<const char*>(data), size));
  auto text = qw::proposals::canvas_output_json_text(answer);
  if (!text) {
    check(known_refusal(text.error()));
    return 0;
  }
  if (answer.starts_with("{")) {
    check(*text == answer);
  } else {
    // The code block is read as CommonMark, which reads U+0000 as U+FFFD; a tab of the
    // indentation becomes up to four spaces.
    check(text->find('\0') == std::string::npos && text->size() <= 4 * answer.size());
  }
  auto proposal = qw::proposals::parse_canvas_output(*text);
  if (!proposal) {
    check(!proposal.error().text().empty());
    return 0;
  }
  auto again = qw::proposals::parse_canvas_output(qw::json::to_json_text(*proposal));
  check(again.has_value() && *again == *proposal);
  return 0;
}
