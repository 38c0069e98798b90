/*
 * Turns request bodies, query strings and an import manifest into typed inputs by handing the
 * target type to a shared JSON or query reader. That type's describe_json decides which keys are
 * required, optional or defaulted, so a change to the accepted keys belongs there. The functions
 * share no state and pass the reader's result on unchanged.
 */
#include "records/workspace_input.h"

#include "json/query_string.h"
#include "json/request_body.h"

namespace qw::records {

std::expected<NameInput, json::Refusal> parse_name_input_body(std::optional<std::string_view> content_type,
                                                              std::string_view body) {
  return json::read_json_body<NameInput>(content_type, body);
}
std::expected<ExpectedVersion, json::Refusal> parse_expected_version_body(
    std::optional<std::string_view> content_type, std::string_view body) {
  return json::read_json_body<ExpectedVersion>(content_type, body);
}
std::expected<RestoreInput, json::Refusal> parse_restore_input_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body) {
  return json::read_json_body<RestoreInput>(content_type, body);
}
// Only title and content must be present: kind and metadata are described as defaulted, so a body
// without them still reads.
std::expected<NewDocument, json::Refusal> parse_new_document_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body) {
  return json::read_json_body<NewDocument>(content_type, body);
}
std::expected<DocumentUpdate, json::Refusal> parse_document_update_body(
    std::optional<std::string_view> content_type, std::string_view body) {
  return json::read_json_body<DocumentUpdate>(content_type, body);
}
std::expected<AnchorInput, json::Refusal> parse_anchor_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body) {
  return json::read_json_body<AnchorInput>(content_type, body);
}

// Takes no Content-Type, since the manifest is one field of an upload. A failure is therefore a
// plain JsonError that the caller words, not a finished Refusal.
std::expected<Manifest, json::JsonError> parse_manifest(std::string_view bytes) {
  return json::from_json_text<Manifest>(bytes);
}

std::expected<SearchQuery, json::Refusal> read_search_query(std::optional<std::string_view> query) {
  return json::read_query<SearchQuery>(query);
}
std::expected<WorkspaceQuery, json::Refusal> read_workspace_query(std::optional<std::string_view> query) {
  return json::read_query<WorkspaceQuery>(query);
}
// No key is required here, while read_search_query fails without q.
std::expected<EntryPageQuery, json::Refusal> read_entry_page_query(std::optional<std::string_view> query) {
  return json::read_query<EntryPageQuery>(query);
}

}  // namespace qw::records
