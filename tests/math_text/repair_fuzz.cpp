// Runs the LaTeX check in both styles and the backslash repair on arbitrary bytes. Nothing may
// crash, and a repaired text differs from its input only by backslashes it lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "math_text/latex_check.h"
#include "math_text/math_backslashes.h"

namespace {

std::string without_backslashes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '\\') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)qw::math_text::latex_converts(input, qw::math_text::MathStyle::inline_style);
  (void)qw::math_text::latex_converts(input, qw::math_text::MathStyle::display);
  if (auto repaired = qw::math_text::normalize_math_backslashes(input)) {
    if (repaired->size() >= input.size() || without_backslashes(*repaired) != without_backslashes(input)) {
      std::abort();
    }
  }
  return 0;
}
