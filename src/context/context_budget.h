#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/context.h"
#include "records/workspace.h"

// The limits this machine's configuration sets on what a context sends: its characters and the
// bytes of its screenshots.
namespace qw::context {

// The byte count that standard padded Base64 text decodes to, computed from the text alone:
// (length / 4) × 3 less the "=" at its end (never below zero).
std::uint64_t decoded_base64_size(std::string_view base64);

// Nothing when no limit is set or the context's character_count is at most `max_input_characters`;
// above it, 422 "context_budget_exceeded" with details {"character_count", "max_input_characters",
// "sources": [{"character_count", "document_id", "number"}, ...]}, each source's own content
// counted in Unicode scalar values. Reads no database.
std::expected<void, error::ApiError> check_context_budget(const records::Context& context,
                                                          std::optional<std::uint64_t> max_input_characters);

// The assets of the context's visual inputs, in their order and with their data (one per input,
// an asset named twice read twice). A missing asset fails with 404; when a limit is set and the
// decoded sizes add up to more than `max_input_image_bytes`, 422 "image_budget_exceeded" with
// details {"image_bytes", "max_input_image_bytes"}. Workspaces and media types are not checked
// again: attach_visual_inputs did that. Only reads; needs no transaction.
std::expected<std::vector<records::Asset>, error::ApiError> load_visual_images(
    db::Connection& connection, const records::Context& context, std::optional<std::uint64_t> max_input_image_bytes);

}  // namespace qw::context
