/*
 * Finds the block or element that stands for one end of a relation. EndpointInstances::find
 * chooses the lookup by the kind of endpoint: page ids are searched among the blocks and then in
 * "fragments", anchors in "fragments" alone, created documents in the proposal's id map, and the
 * remaining kind directly by key. The page index is built once and kept, so blocks added later are
 * not seen through it. An endpoint that is not on the canvas gives an empty optional; only a
 * missing id map entry is a failure.
 */
#include "canvas_state/endpoint_instance.h"

#include <string_view>
#include <type_traits>

#include "canvas_state/card_rule.h"

namespace qw::canvas_state {

namespace {

using InstanceId = std::expected<std::optional<std::string>, error::ApiError>;

bool present(std::string_view key, const yjs::Map& blocks, const yjs::Map& elements) {
  return blocks.contains(key) || elements.contains(key);
}

// The first "fragments" entry whose `field` is the string `id` and whose instance is present.
std::optional<std::string> fragment_showing(std::string_view field, const std::string& id, const yjs::Map& blocks,
                                            const yjs::Map& elements, const json::Object& state) {
  auto fragments = state.find("fragments");
  // A state without usable "fragments" is no error; the endpoint is simply not shown there.
  if (fragments == state.end() || !fragments->second.is_object()) return std::nullopt;
  for (const auto& [key, fragment] : fragments->second.as_object()) {
    const json::Value* shown = fragment.find(field);
    // Presence is part of the match, so an entry whose instance is gone is passed over and a later
    // one can still answer: if f1 and f2 both show the id but only f2 is on the canvas, the result
    // is f2.
    if (shown != nullptr && shown->is_string() && shown->as_string() == id && present(key, blocks, elements)) {
      return key;
    }
  }
  return std::nullopt;
}

// Page id text to the first block (of any flavour) whose "prop:pageId" reads as it.
std::unordered_map<std::string, std::string> first_block_by_page(const yjs::Map& blocks) {
  std::unordered_map<std::string, std::string> out;
  blocks.for_each_entry([&](std::string_view key, const yjs::Value& value) {
    auto block = value.as_map();
    if (!block) return true;
    // try_emplace keeps the block met first, where an assignment would let the last one win: if b1
    // and then b2 show page p, p leads to b1. Blocks without a page id have no text and are left
    // out.
    if (auto text = entry_text(*block, "prop:pageId").text) out.try_emplace(std::move(*text), key);
    return true;
  });
  return out;
}

}  // namespace

std::expected<std::string, error::ApiError> created_object_id(const std::map<std::string, std::string>& id_map,
                                                              const std::string& key) {
  auto found = id_map.find(key + ":object");
  if (found == id_map.end()) {
    return std::unexpected(error::api_error_internal_with_text("canvas proposal id_map lacks " + key + ":object"));
  }
  return found->second;
}

std::expected<std::optional<std::string>, error::ApiError> endpoint_instance_id(
    const records::Endpoint& endpoint, const std::map<std::string, std::string>& id_map, const yjs::Map& blocks,
    const yjs::Map& elements, const json::Object& state) {
  // The index built here lasts for this one call; code that resolves several endpoints should
  // share one EndpointInstances to avoid walking the blocks each time.
  return EndpointInstances(blocks, elements, state).find(endpoint, id_map);
}

std::expected<std::optional<std::string>, error::ApiError> EndpointInstances::find(
    const records::Endpoint& endpoint, const std::map<std::string, std::string>& id_map) {
  // The branches return different types, a failure, a filled optional or an empty one, so the
  // lambda names InstanceId as its result to give std::visit a single type.
  return std::visit(
      [&](const auto& end) -> InstanceId {
        using End = std::decay_t<decltype(end)>;
        if constexpr (std::is_same_v<End, records::EndpointDocument>) {
          // Built on demand, so a set of endpoints without documents never pays for the walk over
          // the blocks.
          if (!first_block_by_page_) first_block_by_page_ = first_block_by_page(blocks_);
          if (auto block = first_block_by_page_->find(end.id); block != first_block_by_page_->end()) {
            return std::optional<std::string>(block->second);
          }
          // Fragments are consulted only when no block shows the page, so a block wins when both
          // do.
          return fragment_showing("document_id", end.id, blocks_, elements_, state_);
        } else if constexpr (std::is_same_v<End, records::EndpointCreated>) {
          auto object_id = created_object_id(id_map, end.key);
          if (!object_id) return std::unexpected(std::move(object_id.error()));
          // The id is taken from the proposal as it is; unlike for anchors and scene objects, its
          // presence on the canvas is not checked here.
          return std::optional<std::string>(std::move(*object_id));
        } else if constexpr (std::is_same_v<End, records::EndpointAnchor>) {
          return fragment_showing("anchor_id", end.id, blocks_, elements_, state_);
        } else {
          if (present(end.object_id, blocks_, elements_)) return std::optional<std::string>(end.object_id);
          return std::optional<std::string>();
        }
      },
      static_cast<const records::Endpoint::variant&>(endpoint));
}

}  // namespace qw::canvas_state
