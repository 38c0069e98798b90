/*
 * Gives storage, handlers and the archive named functions over the JSON engine, so that they need
 * not use its templates themselves. Writers produce either a JSON value or compact text, and the
 * stored-text readers return the record or a JsonError. Document kinds can also be matched from a
 * bare name, where the failure is a plain message.
 */
#include "records/workspace.h"

#include "json/convert.h"
#include "json/utf8.h"
#include "records/field_position.h"

namespace qw::records {

json::Value document_kind_to_value(DocumentKind kind) { return json::to_json_value(kind); }

std::expected<DocumentKind, json::JsonError> document_kind_from_value(const json::Value& value) {
  return json::from_json_value<DocumentKind>(value);
}

std::expected<DocumentKind, std::string> match_document_kind_variant(std::string_view name) {
  DocumentKind kind{};
  std::string message;
  // kind starts as DocumentKind::document, the first enumerator, so the result must be checked
  // before it is returned; otherwise an unknown name could pass for a document.
  if (!json::Codec<DocumentKind>::read_query(name, kind, message)) return std::unexpected(std::move(message));
  return kind;
}

std::expected<DocumentKind, std::string> match_document_kind_variant_bytes(std::string_view bytes) {
  // Replacing bad bytes cannot create a match, because none of the five names contains U+FFFD.
  return match_document_kind_variant(json::utf8_lossy(bytes));
}

json::Value serialize_workspace(const Workspace& workspace) { return json::to_json_value(workspace); }
json::Value serialize_document(const Document& document) { return json::to_json_value(document); }
json::Value content_to_value(const Content& content) { return json::to_json_value(content); }
json::Value anchor_to_value(const Anchor& anchor) { return json::to_json_value(anchor); }
json::Value project_to_value(const Project& project) { return json::to_json_value(project); }
json::Value project_entry_to_value(const ProjectEntry& entry) { return json::to_json_value(entry); }
std::optional<std::size_t> match_anchor_field(std::string_view key) { return field_position<Anchor>(key); }

std::expected<Document, json::JsonError> deserialize_document_json(std::string_view text) {
  return json::from_stored_json_text<Document>(text);
}
std::expected<Content, json::JsonError> deserialize_content_json(std::string_view text, json::Utf8Input input) {
  return json::from_stored_json_text<Content>(text, input);
}
std::expected<TextBlock, json::JsonError> deserialize_text_block_json(std::string_view text) {
  return json::from_stored_json_text<TextBlock>(text);
}
// No reading back is needed as with canvas cards: Content has no required float that a written
// null would break.
std::string write_content_json(const Content& content) { return json::to_json_text(content); }

}  // namespace qw::records
