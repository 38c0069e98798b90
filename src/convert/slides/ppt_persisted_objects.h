#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// Where the persisted objects of a "PowerPoint Document" stream lie.
struct PptPersistedObjects {
  std::map<std::uint32_t, std::uint32_t> offsets;  // persist id → stream offset
  std::optional<std::size_t> document;              // the offset of the document container
  // Only from a scan of the stream: every slide container once, in stream order, each its last
  // persisted version.
  std::vector<std::size_t> slides;
};

// Follows the edit chain from the newest user edit at `edit_offset` back to the first, newer
// persist directory entries winning; every edit is visited once, so a looping chain ends. Fails
// with a text when an edit or its persist directory is not where the chain says, or the newest
// edit's document is not a document container.
std::expected<PptPersistedObjects, std::string> follow_ppt_edit_chain(std::string_view stream,
                                                                        std::uint32_t edit_offset);

// For a stream whose edit chain cannot be followed: its top-level records in stream order, every
// persist directory applied in turn (later entries win), the last document container, and the
// slide containers (a slide saved again by a later edit counts once, at its first place).
PptPersistedObjects scan_ppt_persisted_objects(std::string_view stream);

}  // namespace qw::convert
