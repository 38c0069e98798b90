/*
 * Binds the generic JSON engine to the context records, so callers get plain functions for stored
 * payloads, request bodies and single values; the rules for keys and defaults stay in the record
 * descriptions.
 */
#include "records/context.h"

#include "json/convert.h"
#include "json/request_body.h"
#include "records/field_position.h"
#include "records/stored_text.h"

namespace qw::records {

std::expected<Context, json::JsonError> deserialize_context_json(std::string_view text) {
  return json::from_stored_json_text<Context>(text);
}

std::expected<std::string, json::JsonError> write_context_json(const Context& context) {
  return stored_json_text(context);
}

// Follows the order of the Context description: "id" gives 1, "mode" 3 and "created_at" 16, so
// moving a member there changes the results.
std::optional<std::size_t> match_context_field(std::string_view key) { return field_position<Context>(key); }

std::expected<ContextMode, std::string> match_context_mode_variant(std::string_view name) {
  ContextMode mode{};
  std::string message;
  // Until this succeeds, `mode` holds only its zero value, which equals discussion, so it must not
  // be returned on failure.
  if (!json::Codec<ContextMode>::read_query(name, mode, message)) return std::unexpected(std::move(message));
  return mode;
}

json::Value context_mode_to_value(ContextMode mode) { return json::to_json_value(mode); }

json::Value message_to_value(const Message& message) { return json::to_json_value(message); }

std::expected<ContextInput, json::Refusal> parse_context_input_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body) {
  return json::read_json_body<ContextInput>(content_type, body);
}

}  // namespace qw::records
