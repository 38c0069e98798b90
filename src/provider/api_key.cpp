#include "provider/api_key.h"

#include <cstdlib>
#include <string_view>

#include "util/utf8.h"

namespace qw::provider {

namespace {

// Decodes the code point at `text[i]` and its length. REQUIRES: valid UTF-8.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    length = 1;
    return c;
  }
  length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t code = c & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3F);
  return code;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (!is_white_space(code_point_at(text, i, length))) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> provider_api_key(const app::Provider& provider) {
  if (!provider.api_key_environment) return std::nullopt;
  const char* value = std::getenv(provider.api_key_environment->c_str());
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!util::is_valid_utf8(text) || is_blank(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace qw::provider
