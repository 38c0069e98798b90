/*
 * Turns each unusable setting into none, so callers have one absent case to handle.
 */
#include "provider/api_key.h"

#include <cstdlib>
#include <string_view>

#include "util/unicode_text.h"
#include "util/utf8.h"

namespace qw::provider {

std::optional<std::string> provider_api_key(const app::Provider& provider) {
  if (!provider.api_key_environment) return std::nullopt;
  const char* value = std::getenv(provider.api_key_environment->c_str());
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!util::is_valid_utf8(text) || util::is_blank(text)) return std::nullopt;
  // Copied, because later changes to the environment may invalidate the buffer getenv returned.
  return std::string(text);
}

}  // namespace qw::provider
