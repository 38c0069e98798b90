/*
 * Brings folders and converted files into a project's entries. For a file, the parent folders are
 * confirmed first, then the entry stored at its path decides: identical bytes end the work,
 * changed bytes must pass the version rule, and a new path goes straight on. After that the
 * original is stored as an asset, the document is saved or inserted, its source_versions list is
 * completed and the entry is written. That order matters, because the metadata needs the asset id,
 * and the list and the entry need the document's version number.
 */
#include "projects/project_file_import.h"

#include <optional>
#include <span>
#include <utility>

#include "db/column_encoding.h"
#include "db/document_statements.h"
#include "db/param.h"
#include "db/project_statements.h"
#include "db/query.h"
#include "projects/project_path.h"
#include "projects/stored_originals.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::projects {

namespace {

// Differs from "editor-initialize", the one reason document_edited_since ignores, so a version
// saved by an import is not overlooked there when it lies above the version asked about.
constexpr std::string_view kImportReason = "project-import";
constexpr std::string_view kDirectoryKind = "directory";
// Spelled like kDirectoryKind but used for another field: the kind is compared with what
// project_entry_kind gives, while this goes into the entry's text_status.
constexpr std::string_view kDirectoryStatus = "directory";
constexpr std::string_view kStoredAsFileSuffix = " 已保存为文件";
constexpr std::string_view kStoredAsDirectoryMessage = "此路径已保存为目录";

// The status 409 is what makes apply_project_import report the file as a conflict and go on; with
// another status the whole batch would fail.
db::StorageError path_conflict(std::string message) {
  return db::StorageError{409, "path_conflict", std::move(message), {}, std::nullopt};
}

// Confirms or creates the one folder `path`, whose ancestors are already confirmed.
std::expected<void, db::StorageError> ensure_one_directory(db::Connection& connection, std::string_view project_id,
                                                           std::string_view path, ConfirmedFolders& confirmed) {
  // Two layers: the outer one holds a failed query, the inner one is empty when nothing is stored
  // at the path, hence the double dereference below.
  auto kind = db::project_entry_kind(connection, project_id, path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind) {
    if (**kind != kDirectoryKind) {
      return std::unexpected(path_conflict(std::string(path) + std::string(kStoredAsFileSuffix)));
    }
  } else {
    // For "a/b" the new entry gets parent "a" and name "b"; for a top folder "a" the parent is the
    // empty path.
    SplitPath split = split_project_path(path);
    records::ProjectEntry entry;
    entry.project_id = std::string(project_id);
    entry.path = std::string(path);
    entry.parent_path = std::string(split.parent);
    entry.name = std::string(split.name);
    entry.kind = records::EntryKind::directory;
    entry.byte_length = 0;
    entry.text_status = std::string(kDirectoryStatus);
    entry.updated_at = util::now_rfc3339();
    if (auto written = db::upsert_project_entry(connection, entry); !written) return written;
  }
  // Recorded last, when every failure has already returned. A path entered earlier could make a
  // later file skip a folder that is not there.
  confirmed.emplace(path);
  return {};
}

// Lets the database compare, so the answer is one boolean and the stored bytes need not be read
// back. The span only views `bytes`, which must stay alive for the query.
std::expected<bool, db::StorageError> asset_holds_bytes(db::Connection& connection, std::string_view asset_id,
                                                        std::string_view bytes) {
  std::span<const std::uint8_t> blob(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return db::query_one_row(connection, "SELECT data=? FROM assets WHERE id=?", {db::Blob{blob}, asset_id},
                           [](const db::Row& row) { return row.boolean(0); });
}

// The stored entry's version rule: nothing, or the version conflict carrying `current`.
std::expected<void, db::StorageError> check_version(db::Connection& connection, const records::ImportFile& file,
                                                    const records::ProjectEntry& entry,
                                                    const records::Document& document) {
  std::int64_t current = document.current_version;
  // A version named by the client decides alone, and edits are not looked up. With current 5, an
  // expected 5 passes even if versions 4 and 5 were typed in the editor, while an expected 4 fails
  // and reports 5.
  if (file.expected_version) {
    if (*file.expected_version != current) return std::unexpected(db::error_version_conflict(current));
    return {};
  }
  // An entry without an imported version counts as 0, so each document version from 1 on is
  // examined for edits.
  std::int64_t imported = entry.imported_version.value_or(0);
  if (imported == current) return {};
  // With imported 3 and current 5, versions 4 and 5 are examined. If both have the reason
  // "editor-initialize" the file may replace the text; one with another reason is a conflict.
  auto edited = document_edited_since(connection, document.id, imported);
  if (!edited) return std::unexpected(edited.error());
  if (*edited) return std::unexpected(db::error_version_conflict(current));
  return {};
}

// The metadata before "source_versions" is appended: the earlier object's keys (for an update),
// then the import keys, "project_id" and "relative_path". Both the earlier metadata and the
// file's import details are moved in.
json::Object import_document_metadata(json::Value earlier, convert::ConvertedFile& converted,
                                      std::string_view asset_id, const records::Project& project,
                                      std::string_view path) {
  json::Object metadata = earlier.is_object() ? std::move(earlier.as_object()) : json::Object{};
  json::Value imported = import_metadata(converted, asset_id);
  // Import keys overwrite earlier keys of the same name, and the other earlier keys survive. An
  // old "source_versions" is among those until the caller replaces it.
  for (auto& [key, value] : imported.as_object()) metadata[key] = std::move(value);
  metadata["project_id"] = json::Value(project.id);
  metadata["relative_path"] = json::Value(path);
  return metadata;
}

// Gives a copy, so the list outlives the earlier metadata, which the caller moves away next. A
// missing or non-array value starts an empty list.
json::Array earlier_source_versions(const json::Value& earlier) {
  const json::Value* versions = earlier.find("source_versions");
  if (versions == nullptr || !versions->is_array()) return {};
  return versions->as_array();
}

json::Value file_result(const records::ProjectEntry& entry, std::string_view status) {
  return json::Value(json::Object{{"entry", records::project_entry_to_value(entry)},
                                  {"path", json::Value(entry.path)},
                                  {"status", json::Value(status)}});
}

}  // namespace

std::expected<void, db::StorageError> ensure_project_directory(db::Connection& connection,
                                                               std::string_view project_id, std::string_view path,
                                                               ConfirmedFolders& confirmed) {
  if (path.empty() || confirmed.contains(path)) return {};
  // Top down through the prefixes; a confirmed prefix has confirmed ancestors, so it is skipped.
  for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
    // For "a/b/c" the prefixes are "a", "a/b" and, when no slash is left, the whole path, because
    // substr with npos runs to the end. Parents come first, as ensure_one_directory relies on
    // confirmed ancestors.
    std::string_view prefix = path.substr(0, end);
    if (!confirmed.contains(prefix)) {
      if (auto ensured = ensure_one_directory(connection, project_id, prefix, confirmed); !ensured) return ensured;
    }
    if (end == std::string_view::npos) return {};
  }
}

// EXISTS gives one row in either case, so a document without later versions answers false and not
// a not-found error. The comparison is strict: `version` itself is not counted as an edit.
std::expected<bool, db::StorageError> document_edited_since(db::Connection& connection,
                                                            std::string_view document_id, std::int64_t version) {
  return db::query_one_row(connection,
                           "SELECT EXISTS(SELECT 1 FROM document_versions WHERE document_id=? AND version>? AND "
                           "reason<>'editor-initialize')",
                           {document_id, version}, [](const db::Row& row) { return row.boolean(0); });
}

// `converted` is only read until the checks have passed, so a file that ends as "unchanged" or in
// one of the conflicts found here still holds its content and details.
std::expected<json::Value, db::StorageError> import_project_file(db::Connection& connection,
                                                                 const records::Project& project,
                                                                 const records::ImportFile& file,
                                                                 convert::ConvertedFile& converted,
                                                                 ConfirmedFolders& confirmed) {
  SplitPath split = split_project_path(file.path);
  if (auto ensured = ensure_project_directory(connection, project.id, split.parent, confirmed); !ensured) {
    return std::unexpected(ensured.error());
  }
  std::optional<records::ProjectEntry> stored;
  // Not found is the normal case of a new path and leaves `stored` empty, which later selects the
  // insert and the status "imported".
  if (auto entry = db::get_project_entry(connection, project.id, file.path)) {
    stored = std::move(*entry);
  } else if (!db::is_not_found(entry.error())) {
    return std::unexpected(entry.error());
  }

  std::optional<records::Document> document;
  if (stored) {
    if (stored->kind == records::EntryKind::directory) {
      return std::unexpected(path_conflict(std::string(kStoredAsDirectoryMessage)));
    }
    // Compared before the version rule, so sending the same bytes again is "unchanged" even when
    // the document was edited since or the client names an old version.
    auto same = asset_holds_bytes(connection, stored->asset_id.value_or(""), converted.bytes);
    if (!same) return std::unexpected(same.error());
    if (*same) return file_result(*stored, "unchanged");
    auto existing = db::get_document(connection, stored->document_id.value_or(""));
    if (!existing) return std::unexpected(existing.error());
    // Must come before the asset insert below: the batch goes on after a conflict, and an asset
    // written earlier would be committed with it.
    if (auto checked = check_version(connection, file, *stored, *existing); !checked) {
      return std::unexpected(checked.error());
    }
    document = std::move(*existing);
  }

  std::string asset_id = util::new_id();
  if (auto kept = insert_imported_asset(connection, converted, asset_id, project.workspace_id); !kept) {
    return std::unexpected(kept.error());
  }
  // The earlier metadata is replaced below, so it is moved, not copied.
  json::Value earlier = document ? std::move(document->metadata) : json::Value();
  // Taken before the next line moves `earlier` into the new metadata.
  json::Array source_versions = earlier_source_versions(earlier);
  json::Value metadata(import_document_metadata(std::move(earlier), converted, asset_id, project, file.path));
  if (document) {
    // The version held before the save is passed along with the changed document. Later steps read
    // document->current_version anew instead of using this copy.
    std::int64_t current = document->current_version;
    document->content = std::move(converted.content);
    document->metadata = std::move(metadata);
    if (auto saved = db::save_document_version(connection, *document, current, kImportReason); !saved) {
      return std::unexpected(saved.error());
    }
  } else {
    // The title joins project name and path: project "Thesis" with "notes/a.md" gives
    // "Thesis/notes/a.md". Only a new document gets it; the update branch leaves the title alone.
    document = db::new_document(project.workspace_id, project.name + "/" + file.path, converted.kind,
                                std::move(converted.content), std::move(metadata));
    if (auto inserted = db::insert_document(connection, *document, kImportReason); !inserted) {
      return std::unexpected(inserted.error());
    }
  }

  // Added only now because the version number is settled by the save or insert above. Each import
  // that gets this far adds one element, so the list links versions to the assets they came from.
  source_versions.push_back(json::Value(json::Object{{"asset_id", json::Value(asset_id)},
                                                     {"version", json::Value(document->current_version)}}));
  document->metadata.as_object()["source_versions"] = json::Value(std::move(source_versions));
  auto metadata_text = db::json_value_to_text(document->metadata);
  if (!metadata_text) return std::unexpected(metadata_text.error());
  // A plain update of the documents row, not a second save_document_version, so completing the
  // list does not count as another version.
  if (auto updated = db::execute_statement(connection, "UPDATE documents SET metadata=? WHERE id=?",
                                           {*metadata_text, document->id});
      !updated) {
    return std::unexpected(updated.error());
  }

  records::ProjectEntry entry;
  entry.project_id = project.id;
  entry.path = file.path;
  entry.parent_path = std::string(split.parent);
  entry.name = std::string(split.name);
  entry.kind = records::EntryKind::file;
  entry.document_id = document->id;
  entry.asset_id = asset_id;
  entry.media_type = converted.media_type;
  entry.byte_length = converted.bytes.size();
  // Ties the entry to the version just written. If nobody edits the document, the next changed
  // file finds both numbers equal in check_version and passes without a query.
  entry.imported_version = document->current_version;
  entry.text_status = converted.text_status;
  entry.message = converted.import_message;
  entry.updated_at = util::now_rfc3339();
  if (auto written = db::upsert_project_entry(connection, entry); !written) return std::unexpected(written.error());
  return file_result(entry, stored ? "updated" : "imported");
}

}  // namespace qw::projects
