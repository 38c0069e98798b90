#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/value.h"

// Workspaces, documents with their versions and content, anchors, assets and projects: the stored
// records of the workspace side, each described once. Every reader and writer of these records
// comes from the descriptions through the JSON engine (json/convert.h); the functions below are
// the named instances that storage, handlers and the archive call.
namespace qw::records {

enum class DocumentKind { document, note, discussion, pdf, image };
constexpr auto describe_json(json::Tag<DocumentKind>) {
  return json::unit_enum<DocumentKind>("document", "note", "discussion", "pdf", "image");
}

enum class EntryKind { file, directory };
constexpr auto describe_json(json::Tag<EntryKind>) { return json::unit_enum<EntryKind>("file", "directory"); }

struct Workspace {
  std::string id;
  std::string name;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Workspace&) const = default;
};
constexpr auto describe_json(json::Tag<Workspace>) {
  using W = Workspace;
  return json::record<W>("Workspace", json::required("id", &W::id), json::required("name", &W::name),
                         json::required("created_at", &W::created_at), json::required("updated_at", &W::updated_at));
}

struct TextBlock {
  std::string id;
  std::string text;
  std::optional<std::uint32_t> page;  // the PDF page, counting from 1
  bool operator==(const TextBlock&) const = default;
};
constexpr auto describe_json(json::Tag<TextBlock>) {
  using B = TextBlock;
  return json::record<B>("TextBlock", json::required("id", &B::id), json::required("text", &B::text),
                         json::optional_defaulted("page", &B::page));
}

// The body of one document version. Every member has a default, so "{}" and "[]" read.
struct Content {
  std::vector<TextBlock> blocks;
  std::optional<std::string> markdown;
  std::optional<json::Value> editor_state;  // never holds null: null reads as none
  bool operator==(const Content&) const = default;
};
constexpr auto describe_json(json::Tag<Content>) {
  using C = Content;
  return json::record<C>("Content", json::defaulted("blocks", &C::blocks),
                         json::optional_defaulted("markdown", &C::markdown),
                         json::optional_defaulted("editor_state", &C::editor_state));
}

struct Document {
  std::string id;
  std::string workspace_id;
  std::string title;
  DocumentKind kind = DocumentKind::document;
  std::int64_t current_version = 0;
  json::Value metadata;  // any JSON value, null included
  Content content;       // the content of current_version
  std::string created_at;
  std::string updated_at;
  bool operator==(const Document&) const = default;
};
constexpr auto describe_json(json::Tag<Document>) {
  using D = Document;
  return json::record<D>("Document", json::required("id", &D::id), json::required("workspace_id", &D::workspace_id),
                         json::required("title", &D::title), json::required("kind", &D::kind),
                         json::required("current_version", &D::current_version),
                         json::required("metadata", &D::metadata), json::required("content", &D::content),
                         json::required("created_at", &D::created_at), json::required("updated_at", &D::updated_at));
}

struct DocumentVersion {
  std::string document_id;
  std::int64_t version = 0;
  std::string title;
  Content content;
  std::string created_at;
  std::string reason;  // "create", "edit", "restore:{version}", ...; free text to the record
  bool operator==(const DocumentVersion&) const = default;
};
constexpr auto describe_json(json::Tag<DocumentVersion>) {
  using V = DocumentVersion;
  return json::record<V>("DocumentVersion", json::required("document_id", &V::document_id),
                         json::required("version", &V::version), json::required("title", &V::title),
                         json::required("content", &V::content), json::required("created_at", &V::created_at),
                         json::required("reason", &V::reason));
}

// An excerpt of one document version, located by UTF-16 offset inside one block.
struct Anchor {
  std::string id;
  std::string workspace_id;
  std::string document_id;
  std::int64_t version = 0;
  std::string block_id;
  std::string quote;
  std::uint64_t start_utf16 = 0;
  std::string prefix;
  std::string suffix;
  std::optional<std::uint32_t> page;  // its element must be present in the array form
  std::string created_at;
  bool operator==(const Anchor&) const = default;
};
constexpr auto describe_json(json::Tag<Anchor>) {
  using A = Anchor;
  return json::record<A>("Anchor", json::required("id", &A::id), json::required("workspace_id", &A::workspace_id),
                         json::required("document_id", &A::document_id), json::required("version", &A::version),
                         json::required("block_id", &A::block_id), json::required("quote", &A::quote),
                         json::required("start_utf16", &A::start_utf16), json::required("prefix", &A::prefix),
                         json::required("suffix", &A::suffix), json::optional("page", &A::page),
                         json::required("created_at", &A::created_at));
}

// A stored file. The reader keeps data_base64 as text; the restore decodes and checks it.
struct Asset {
  std::string id;
  std::string workspace_id;
  std::string filename;
  std::string media_type;
  std::string data_base64;
  std::string created_at;
  bool temporary = false;  // true for a screenshot attached to a question
  bool operator==(const Asset&) const = default;
};
constexpr auto describe_json(json::Tag<Asset>) {
  using A = Asset;
  return json::record<A>("Asset", json::required("id", &A::id), json::required("workspace_id", &A::workspace_id),
                         json::required("filename", &A::filename), json::required("media_type", &A::media_type),
                         json::required("data_base64", &A::data_base64), json::required("created_at", &A::created_at),
                         json::defaulted("temporary", &A::temporary));
}

struct Project {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Project&) const = default;
};
constexpr auto describe_json(json::Tag<Project>) {
  using P = Project;
  return json::record<P>("Project", json::required("id", &P::id), json::required("workspace_id", &P::workspace_id),
                         json::required("name", &P::name), json::required("created_at", &P::created_at),
                         json::required("updated_at", &P::updated_at));
}

// One file or directory of a project. The table's invariants (a file has its document and
// asset) are the storage's to check; the record takes any value of the right kind.
struct ProjectEntry {
  std::string project_id;
  std::string path;
  std::string parent_path;
  std::string name;
  EntryKind kind = EntryKind::file;
  std::optional<std::string> document_id;
  std::optional<std::string> asset_id;
  std::optional<std::string> media_type;
  std::uint64_t byte_length = 0;
  std::optional<std::int64_t> imported_version;
  std::string text_status;
  std::optional<std::string> message;
  std::string updated_at;
  bool operator==(const ProjectEntry&) const = default;
};
constexpr auto describe_json(json::Tag<ProjectEntry>) {
  using E = ProjectEntry;
  return json::record<E>("ProjectEntry", json::required("project_id", &E::project_id),
                         json::required("path", &E::path), json::required("parent_path", &E::parent_path),
                         json::required("name", &E::name), json::required("kind", &E::kind),
                         json::optional("document_id", &E::document_id), json::optional("asset_id", &E::asset_id),
                         json::optional("media_type", &E::media_type), json::required("byte_length", &E::byte_length),
                         json::optional("imported_version", &E::imported_version),
                         json::required("text_status", &E::text_status), json::optional("message", &E::message),
                         json::required("updated_at", &E::updated_at));
}

// Named readers and writers.

// The kind as the JSON string of its name, and back from a JSON value (the storage keeps the name
// as text and reads it through a JSON string).
json::Value document_kind_to_value(DocumentKind kind);
std::expected<DocumentKind, json::JsonError> document_kind_from_value(const json::Value& value);
// The kind whose name equals `name` byte for byte, or the unknown-variant message listing the five.
std::expected<DocumentKind, std::string> match_document_kind_variant(std::string_view name);
// The same for raw bytes; a name that matches none is shown with invalid UTF-8 replaced by U+FFFD.
std::expected<DocumentKind, std::string> match_document_kind_variant_bytes(std::string_view bytes);

// JSON values, for answers assembled from several records (their keys come out sorted).
json::Value serialize_workspace(const Workspace& workspace);
json::Value serialize_document(const Document& document);
json::Value content_to_value(const Content& content);
json::Value anchor_to_value(const Anchor& anchor);
json::Value project_to_value(const Project& project);
json::Value project_entry_to_value(const ProjectEntry& entry);
// The position (1 to 11, in declaration order) of the member a key names, or none for a key to skip.
std::optional<std::size_t> match_anchor_field(std::string_view key);

// Stored JSON text: exactly one value with only whitespace around it; failures carry a position.
std::expected<Document, json::JsonError> deserialize_document_json(std::string_view text);
// `input` says whether the caller has checked the UTF-8 of the whole text (a column read is).
std::expected<Content, json::JsonError> deserialize_content_json(std::string_view text,
                                                                 json::Utf8Input input = json::Utf8Input::unchecked);
std::expected<TextBlock, json::JsonError> deserialize_text_block_json(std::string_view text);
// The compact text of the `content` column of a new version.
std::string write_content_json(const Content& content);

}  // namespace qw::records
