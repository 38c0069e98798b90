#pragma once

#include <expected>
#include <string_view>

#include "error/api_error.h"
#include "records/context.h"
#include "records/workspace.h"

// Finding an anchored excerpt again in a document's current content, and replacing it there.
// Both are pure: they read and write nothing in the database.
namespace qw::research {

// Where the anchor's quote stands in `document`'s content: exact (its own block, its own start),
// relocated (found once, or singled out by its stored prefix and suffix, somewhere else),
// ambiguous (found, but not singled out), changed (found nowhere, its block still exists) or
// missing (found nowhere, its block is gone). The location members are set for exact and
// relocated only. Never fails.
records::AnchorResolution resolve_anchor(const records::Anchor& anchor, const records::Document& document);

// Replaces the excerpt that `anchor` resolves to in `document`'s content by `replacement` (any
// text, the empty one deletes the excerpt) and drops the content's markdown and editor state;
// title, metadata, version and the block's id stay. Storing the change is the caller's task.
// Fails, leaving `document` unchanged, with 422 "invalid_input" when the anchor resolves as
// changed, missing or ambiguous.
std::expected<void, error::ApiError> replace_anchored_excerpt(records::Document& document,
                                                              const records::Anchor& anchor,
                                                              std::string_view replacement);

}  // namespace qw::research
