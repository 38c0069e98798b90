/*
 * Finds an anchor's quote in a document's current blocks and, on request, swaps that excerpt for
 * other text. Matches from all blocks are collected first and narrowed to the anchor's own block
 * when it holds any; then a lone match, or the single one with the stored prefix and suffix, wins.
 * Replacement resolves the anchor afresh, so it edits where the quote stands now, not at the
 * stored offset. Offsets in anchors and resolutions count UTF-16 units, while matching and editing
 * work on UTF-8 bytes.
 */
#include "research/anchor_resolution.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "research/excerpt.h"

namespace qw::research {

namespace {

constexpr std::string_view kNotUniqueMessage = "原选段无法唯一定位，请重新选择原文并生成提案";

struct QuoteOccurrence {
  // Points into the searched content's block list, so an occurrence must not outlive that list or
  // any change to it.
  const records::TextBlock* text_block;
  std::uint64_t start_utf16;
  bool context_matches;
};

// The occurrences of the quote in every block, in block order and left to right.
std::vector<QuoteOccurrence> collect_occurrences(const records::Anchor& anchor, const records::Content& content) {
  std::vector<QuoteOccurrence> occurrences;
  for (const records::TextBlock& block : content.blocks) {
    std::string_view text = block.text;
    // The UTF-16 count runs on from one occurrence to the next, so a block is walked once.
    std::size_t counted_to = 0;
    std::uint64_t units = 0;
    for (std::size_t position : find_quote_occurrences(text, anchor.quote)) {
      // With text "a😀b b" and quote "b" the matches are at bytes 5 and 7: the first adds 3 units
      // for "a😀", the second 2 more for "b ", giving 3 and 5.
      units += utf16_length(text.substr(counted_to, position - counted_to));
      counted_to = position;
      // The context must touch the quote on both sides. An empty prefix or suffix matches
      // everywhere.
      bool context_matches = text.substr(0, position).ends_with(anchor.prefix) &&
                             text.substr(position + anchor.quote.size()).starts_with(anchor.suffix);
      occurrences.push_back(QuoteOccurrence{&block, units, context_matches});
    }
  }
  return occurrences;
}

// The one occurrence that stands for the anchor, or none.
const QuoteOccurrence* choose_occurrence(const std::vector<const QuoteOccurrence*>& candidates) {
  // A lone candidate wins even if the text around it has changed; context only decides between
  // several.
  if (candidates.size() == 1) return candidates.front();
  const QuoteOccurrence* matching = nullptr;
  for (const QuoteOccurrence* candidate : candidates) {
    if (!candidate->context_matches) continue;
    // Two candidates with matching context cannot be told apart, which the caller reports as
    // ambiguous.
    if (matching != nullptr) return nullptr;
    matching = candidate;
  }
  return matching;
}

}  // namespace

records::AnchorResolution resolve_anchor(const records::Anchor& anchor, const records::Document& document) {
  records::AnchorResolution resolution;
  resolution.anchor = anchor;
  resolution.current_version = document.current_version;

  bool block_exists = false;
  for (const records::TextBlock& block : document.content.blocks) block_exists |= block.id == anchor.block_id;

  std::vector<QuoteOccurrence> occurrences = collect_occurrences(anchor, document.content);
  std::vector<const QuoteOccurrence*> candidates;
  for (const QuoteOccurrence& occurrence : occurrences) {
    if (occurrence.text_block->id == anchor.block_id) candidates.push_back(&occurrence);
  }
  // Other blocks count only when the anchor's own block has no match, so repeats inside that block
  // can be ambiguous even if another block fits the context.
  if (candidates.empty()) {
    for (const QuoteOccurrence& occurrence : occurrences) candidates.push_back(&occurrence);
  }

  if (const QuoteOccurrence* chosen = choose_occurrence(candidates)) {
    bool same_place = chosen->text_block->id == anchor.block_id && chosen->start_utf16 == anchor.start_utf16;
    resolution.status = same_place ? records::AnchorStatus::exact : records::AnchorStatus::relocated;
    resolution.block_id = chosen->text_block->id;
    resolution.start_utf16 = chosen->start_utf16;
    resolution.end_utf16 = chosen->start_utf16 + utf16_length(anchor.quote);
  } else if (!candidates.empty()) {
    resolution.status = records::AnchorStatus::ambiguous;
  } else {
    // Reached only when the quote occurs in no block at all, since the candidates fall back to
    // every occurrence.
    resolution.status = block_exists ? records::AnchorStatus::changed : records::AnchorStatus::missing;
  }
  return resolution;
}

std::expected<void, error::ApiError> replace_anchored_excerpt(records::Document& document,
                                                              const records::Anchor& anchor,
                                                              std::string_view replacement) {
  records::AnchorResolution resolution = resolve_anchor(anchor, document);
  if (resolution.status != records::AnchorStatus::exact && resolution.status != records::AnchorStatus::relocated) {
    return std::unexpected(error::api_error_invalid_input(kNotUniqueMessage));
  }
  records::TextBlock* block = nullptr;
  for (records::TextBlock& candidate : document.content.blocks) {
    if (resolution.block_id && candidate.id == *resolution.block_id) {
      block = &candidate;
      break;
    }
  }
  if (block == nullptr) return std::unexpected(error::api_error_not_found("原文块"));
  if (!resolution.start_utf16) return std::unexpected(error::api_error_internal_with_text("锚点偏移缺失"));
  auto start = utf16_to_byte_offset(block->text, *resolution.start_utf16);
  // The offset returned is at most the text's size, so this subtraction cannot wrap below zero.
  if (!start || block->text.size() - *start < anchor.quote.size()) {
    return std::unexpected(error::api_error_internal_with_text("锚点偏移无效"));
  }
  // Every failure returns before this first write, which keeps a refused document unchanged.
  block->text.replace(*start, anchor.quote.size(), replacement);
  document.content.markdown.reset();
  document.content.editor_state.reset();
  return {};
}

}  // namespace qw::research
