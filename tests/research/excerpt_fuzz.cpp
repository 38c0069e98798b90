// Splits the input into a block text, a quote and an offset, then checks what the excerpt
// functions promise for any valid UTF-8: offsets convert only at character boundaries, every
// occurrence really holds the quote, a resolution's span holds the quote, and a replacement after
// an exact or relocated resolution puts the replacement there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "research/anchor_resolution.h"
#include "research/excerpt.h"
#include "util/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\x01');
  if (split == std::string_view::npos || input.size() < split + 2) return 0;
  std::string text(input.substr(0, split));
  std::string quote(input.substr(split + 2));
  std::uint64_t offset = static_cast<unsigned char>(input[split + 1]);
  if (!qw::util::is_valid_utf8(text) || !qw::util::is_valid_utf8(quote)) return 0;

  auto byte = qw::research::utf16_to_byte_offset(text, offset);
  if (byte) {
    check(qw::research::utf16_length(std::string_view(text).substr(0, *byte)) == offset);
  } else if (offset <= qw::research::utf16_length(text)) {
    // Only the middle of a surrogate pair has no byte offset: one unit earlier a four-byte
    // character begins.
    auto before = qw::research::utf16_to_byte_offset(text, offset - 1);
    check(offset > 0 && before && static_cast<unsigned char>(text[*before]) >= 0xF0);
  }
  for (std::size_t position : qw::research::find_quote_occurrences(text, quote)) {
    check(std::string_view(text).substr(position).starts_with(quote));
  }

  qw::records::Document document;
  document.content.blocks = {{"b", text, std::nullopt}};
  qw::records::Anchor anchor;
  anchor.block_id = "b";
  anchor.quote = quote;
  anchor.start_utf16 = offset;
  anchor.prefix = std::string(qw::research::text_before(text, byte.value_or(0), qw::research::ANCHOR_CONTEXT_CHARS));
  qw::records::AnchorResolution resolution = qw::research::resolve_anchor(anchor, document);
  if (resolution.start_utf16) {
    check(qw::research::quote_matches_at_utf16(text, *resolution.start_utf16, quote));
    check(*resolution.end_utf16 - *resolution.start_utf16 == qw::research::utf16_length(quote));
    auto replaced = qw::research::replace_anchored_excerpt(document, anchor, "<>");
    check(replaced.has_value());
    check(qw::research::quote_matches_at_utf16(document.content.blocks[0].text, *resolution.start_utf16, "<>"));
  }
  return 0;
}
