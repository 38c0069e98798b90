#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/refusal.h"
#include "json/value.h"
#include "records/workspace.h"

// The request bodies and queries of the workspace, document, anchor, canvas-creation,
// project-creation and text-proposal routes, and the manifest of a batch import. They are read
// only; every one of them skips keys it does not have.
namespace qw::records {

enum class ChangeKind { edit, editor_initialization };
constexpr auto describe_json(json::Tag<ChangeKind>) {
  return json::unit_enum<ChangeKind>("edit", "editor_initialization");
}

// A new workspace, canvas or project, or a workspace's new name. Blank names are the routes' to refuse.
struct NameInput {
  std::string name;
  bool operator==(const NameInput&) const = default;
};
constexpr auto describe_json(json::Tag<NameInput>) {
  return json::record<NameInput>("NameInput", json::required("name", &NameInput::name));
}

struct ExpectedVersion {
  std::int64_t expected_version = 0;
  bool operator==(const ExpectedVersion&) const = default;
};
constexpr auto describe_json(json::Tag<ExpectedVersion>) {
  return json::record<ExpectedVersion>("ExpectedVersion",
                                       json::required("expected_version", &ExpectedVersion::expected_version));
}

struct RestoreInput {
  std::int64_t expected_version = 0;
  std::int64_t version = 0;
  bool operator==(const RestoreInput&) const = default;
};
constexpr auto describe_json(json::Tag<RestoreInput>) {
  using R = RestoreInput;
  return json::record<R>("RestoreInput", json::required("expected_version", &R::expected_version),
                         json::required("version", &R::version));
}

// A null kind is not the default: it is refused as unreadable JSON. A null metadata is a value.
struct NewDocument {
  std::string title;
  DocumentKind kind = DocumentKind::document;
  Content content;
  json::Value metadata = json::Value(json::Object{});
  bool operator==(const NewDocument&) const = default;
};
constexpr auto describe_json(json::Tag<NewDocument>) {
  using N = NewDocument;
  return json::record<N>("NewDocument", json::required("title", &N::title), json::defaulted("kind", &N::kind),
                         json::required("content", &N::content), json::defaulted("metadata", &N::metadata));
}

// Absent title, content or metadata keep the current ones; so does a null metadata.
struct DocumentUpdate {
  std::int64_t expected_version = 0;
  ChangeKind change_kind = ChangeKind::edit;
  std::optional<std::string> title;
  std::optional<Content> content;
  std::optional<json::Value> metadata;
  bool operator==(const DocumentUpdate&) const = default;
};
constexpr auto describe_json(json::Tag<DocumentUpdate>) {
  using U = DocumentUpdate;
  return json::record<U>("DocumentUpdate", json::required("expected_version", &U::expected_version),
                         json::defaulted("change_kind", &U::change_kind), json::optional("title", &U::title),
                         json::optional("content", &U::content), json::optional("metadata", &U::metadata));
}

// Without start_utf16 the quote must occur exactly once in the block (the anchor route's rule).
struct AnchorInput {
  std::string document_id;
  std::int64_t version = 0;
  std::string block_id;
  std::string quote;
  std::optional<std::uint64_t> start_utf16;
  bool operator==(const AnchorInput&) const = default;
};
constexpr auto describe_json(json::Tag<AnchorInput>) {
  using A = AnchorInput;
  return json::record<A>("AnchorInput", json::required("document_id", &A::document_id),
                         json::required("version", &A::version), json::required("block_id", &A::block_id),
                         json::required("quote", &A::quote), json::optional("start_utf16", &A::start_utf16));
}

struct ImportFile {
  std::string field;  // the multipart field that carries the bytes
  std::string path;
  std::optional<std::int64_t> expected_version;
  bool operator==(const ImportFile&) const = default;
};
constexpr auto describe_json(json::Tag<ImportFile>) {
  using F = ImportFile;
  return json::record<F>("ImportFile", json::required("field", &F::field), json::required("path", &F::path),
                         json::optional("expected_version", &F::expected_version));
}

struct Manifest {
  std::vector<ImportFile> files;
  std::vector<std::string> directories;
  bool operator==(const Manifest&) const = default;
};
constexpr auto describe_json(json::Tag<Manifest>) {
  return json::record<Manifest>("Manifest", json::defaulted("files", &Manifest::files),
                                json::defaulted("directories", &Manifest::directories));
}

// Query strings. Their names never appear in failures.
struct SearchQuery {
  std::string q;
  std::optional<std::uint64_t> limit;  // the route uses 20 when absent
  bool operator==(const SearchQuery&) const = default;
};
constexpr auto describe_json(json::Tag<SearchQuery>) {
  return json::record<SearchQuery>("SearchQuery", json::required("q", &SearchQuery::q),
                                   json::optional("limit", &SearchQuery::limit));
}

struct WorkspaceQuery {
  std::optional<bool> project_documents;  // absent counts as true
  bool operator==(const WorkspaceQuery&) const = default;
};
constexpr auto describe_json(json::Tag<WorkspaceQuery>) {
  return json::record<WorkspaceQuery>("WorkspaceQuery",
                                      json::optional("project_documents", &WorkspaceQuery::project_documents));
}

struct EntryPageQuery {
  std::string parent;                  // empty: the project's root
  std::string after;                   // keyset cursor; empty: from the first entry
  std::optional<std::uint64_t> limit;  // absent: the configured page size
  bool operator==(const EntryPageQuery&) const = default;
};
constexpr auto describe_json(json::Tag<EntryPageQuery>) {
  using Q = EntryPageQuery;
  return json::record<Q>("EntryPageQuery", json::defaulted("parent", &Q::parent), json::defaulted("after", &Q::after),
                         json::optional("limit", &Q::limit));
}

// Request bodies: the Content-Type header value (none when absent) and the collected body. The
// record, or the framework's plain-text refusal (415, 400 or 422); nothing is kept of a failure.
std::expected<NameInput, json::Refusal> parse_name_input_body(std::optional<std::string_view> content_type,
                                                              std::string_view body);
std::expected<ExpectedVersion, json::Refusal> parse_expected_version_body(
    std::optional<std::string_view> content_type, std::string_view body);
std::expected<RestoreInput, json::Refusal> parse_restore_input_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body);
std::expected<NewDocument, json::Refusal> parse_new_document_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body);
std::expected<DocumentUpdate, json::Refusal> parse_document_update_body(
    std::optional<std::string_view> content_type, std::string_view body);
std::expected<AnchorInput, json::Refusal> parse_anchor_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body);

// The "manifest" field of a batch upload, read as JSON text without a path; the import answers a
// failure with "导入清单：" and the error's text.
std::expected<Manifest, json::JsonError> parse_manifest(std::string_view bytes);

// Query strings: the text after "?" (none when the URL has none), or the 400 refusal.
std::expected<SearchQuery, json::Refusal> read_search_query(std::optional<std::string_view> query);
std::expected<WorkspaceQuery, json::Refusal> read_workspace_query(std::optional<std::string_view> query);
std::expected<EntryPageQuery, json::Refusal> read_entry_page_query(std::optional<std::string_view> query);

}  // namespace qw::records
