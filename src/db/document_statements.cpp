/*
 * Stores documents in two tables: `documents` holds the current state and current_version, and
 * `document_versions` holds title and content for each version number. Reading a document joins
 * the two on current_version, so the content comes from the version row that number names.
 * Creating and saving check the text blocks, write both tables and then touch the workspace.
 * Saving also uses the expected version as a guard against overwriting someone else's save. These
 * changes take several statements and open no transaction here, so the caller must hold one for
 * them to succeed or fail together.
 */
#include "db/document_statements.h"

#include <limits>
#include <set>
#include <utility>

#include "db/column_encoding.h"
#include "db/query.h"
#include "db/row_fields.h"
#include "db/workspace_statements.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::db {
namespace {

// Ends with a space: a condition text follows.
constexpr std::string_view kDocumentJoin =
    "SELECT d.id,d.workspace_id,d.title,d.kind,d.current_version,d.metadata,v.content,d.created_at,d.updated_at "
    "FROM documents d JOIN document_versions v ON v.document_id=d.id AND v.version=d.current_version ";

// The id breaks ties between documents with equal created_at, which keeps the order the same from
// one call to the next.
constexpr std::string_view kWorkspaceDocuments = " WHERE d.workspace_id=? ORDER BY d.created_at,d.id";
// For callers that do not depend on order; SQLite is then free to skip the sort.
constexpr std::string_view kWorkspaceDocumentsUnordered = " WHERE d.workspace_id=?";

// The column order is the contract with read_version_row, which reads by index 0 to 5.
constexpr std::string_view kVersionColumns =
    "SELECT document_id,version,title,content,created_at,reason FROM document_versions ";

// Both heads end with a space, so a condition may start with or without one. Conditions are
// constant texts; values go in through `?` places.
std::string sql(std::string_view head, std::string_view condition) {
  std::string text(head);
  text += condition;
  return text;
}

// Passes on that the UTF-8 has already been checked, so hand it only text that came from a Row.
auto content_from_column_text(std::string_view text) {
  return with_reader_message(records::deserialize_content_json(text, json::Utf8Input::checked));
}

// One version row; the content is written from where it is, not copied into a version first.
std::expected<void, StorageError> insert_version_row(Connection& connection, std::string_view document_id,
                                                     std::int64_t version, std::string_view title,
                                                     const records::Content& content, std::string_view created_at,
                                                     std::string_view reason) {
  const std::string content_text = records::write_content_json(content);
  // Values follow the table's column order, as no columns are named. The row count that
  // execute_statement gives is dropped, since an INSERT that succeeds has added its one row.
  auto inserted = execute_statement(connection, "INSERT INTO document_versions VALUES (?,?,?,?,?,?)",
                                    {document_id, version, title, content_text, created_at, reason});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

}  // namespace

// Expects the nine columns of kDocumentJoin in that order; a query passed to
// for_each_joined_document must select the same ones. Index 6 is the content from the joined
// version row, the rest come from `documents`.
std::expected<records::Document, StorageError> read_document_row(const Row& row) {
  records::Document document;
  RowFields fields(row);
  fields.text(0, document.id);
  fields.text(1, document.workspace_id);
  fields.text(2, document.title);
  fields.parsed(3, document_kind_from_column_text, document.kind);
  fields.int64(4, document.current_version);
  fields.parsed(5, json_value_from_column_text, document.metadata);
  fields.parsed(6, content_from_column_text, document.content);
  fields.text(7, document.created_at);
  fields.text(8, document.updated_at);
  // The reads above report nothing themselves; a failed one surfaces here in place of the
  // document, so finish must come after the last read.
  return fields.finish(std::move(document));
}

std::expected<records::DocumentVersion, StorageError> read_version_row(const Row& row) {
  records::DocumentVersion version;
  RowFields fields(row);
  fields.text(0, version.document_id);
  fields.int64(1, version.version);
  fields.text(2, version.title);
  fields.parsed(3, content_from_column_text, version.content);
  fields.text(4, version.created_at);
  fields.text(5, version.reason);
  return fields.finish(std::move(version));
}

// Builds the record in memory and writes nothing; insert_document stores it.
records::Document new_document(std::string workspace_id, std::string title, records::DocumentKind kind,
                               records::Content content, json::Value metadata) {
  records::Document document;
  document.id = util::new_id();
  document.workspace_id = std::move(workspace_id);
  document.title = std::move(title);
  document.kind = kind;
  // The first version is 1, so the first save expects 1 and produces 2.
  document.current_version = 1;
  document.metadata = std::move(metadata);
  document.content = std::move(content);
  document.created_at = util::now_rfc3339();
  // Copied rather than read from the clock again, so a new document has exactly equal times.
  document.updated_at = document.created_at;
  return document;
}

// Refuses content whose blocks could not be told apart by id. Content without blocks passes.
std::expected<void, StorageError> check_text_blocks(const records::Content& content) {
  // The views point into the blocks' own ids, which stay in place while this function runs.
  std::set<std::string_view> seen;
  for (const records::TextBlock& block : content.blocks) {
    // insert gives false in `second` for an id already seen: with ids a, b, a the third block is
    // refused.
    if (block.id.empty() || !seen.insert(block.id).second) {
      return std::unexpected(error_invalid_input("文本块需要互不重复的非空标识"));
    }
    // A block without a page is accepted; a page that is present must be at least 1.
    if (block.page && *block.page == 0) return std::unexpected(error_invalid_input("PDF 页码从 1 开始"));
  }
  return {};
}

// Writes the `documents` row alone. Until a version row with the same current_version exists, the
// join finds no match and the document cannot be read.
std::expected<void, StorageError> insert_document_row(Connection& connection, const records::Document& document) {
  auto kind = document_kind_text(document.kind);
  if (!kind) return std::unexpected(kind.error());
  // Kind and metadata are converted before the INSERT, so a value that cannot be stored fails with
  // no row written.
  auto metadata = json_value_to_text(document.metadata);
  if (!metadata) return std::unexpected(metadata.error());
  auto inserted = execute_statement(connection, "INSERT INTO documents VALUES (?,?,?,?,?,?,?,?)",
                                    {document.id, document.workspace_id, document.title, *kind,
                                     document.current_version, *metadata, document.created_at, document.updated_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<void, StorageError> insert_document(Connection& connection, const records::Document& document,
                                                  std::string_view reason) {
  if (auto checked = check_text_blocks(document.content); !checked) return checked;
  if (auto row = insert_document_row(connection, document); !row) return row;
  // The version row takes the document's updated_at as its created_at, tying both rows to the same
  // moment.
  if (auto version = insert_version_row(connection, document.id, document.current_version, document.title,
                                        document.content, document.updated_at, reason);
      !version) {
    return version;
  }
  return touch_workspace(connection, document.workspace_id);
}

// Writes the version as given: block ids are not checked, current_version does not move and the
// workspace is not touched.
std::expected<void, StorageError> insert_document_version(Connection& connection,
                                                          const records::DocumentVersion& version) {
  return insert_version_row(connection, version.document_id, version.version, version.title, version.content,
                            version.created_at, version.reason);
}

std::expected<records::Document, StorageError> get_document(Connection& connection, std::string_view id) {
  return query_one_row(connection, sql(kDocumentJoin, " WHERE d.id=?"), {id}, read_document_row);
}

std::expected<records::Document, StorageError> get_document_in_workspace(Connection& connection,
                                                                         std::string_view document_id,
                                                                         std::string_view workspace_id) {
  auto document = get_document(connection, document_id);
  if (!document) return document;
  // Unlike an unknown id, which gives the error of get_document, a document of another workspace
  // is answered as invalid input.
  if (document->workspace_id != workspace_id) return std::unexpected(error_invalid_input("文稿属于其他工作区"));
  return document;
}

std::expected<std::vector<records::Document>, StorageError> list_documents(Connection& connection,
                                                                           std::string_view workspace_id) {
  return query_all_rows(connection, sql(kDocumentJoin, kWorkspaceDocuments),
                        {workspace_id}, read_document_row);
}

// Reads and visits one document at a time instead of collecting them, so a large workspace need
// not be held in memory whole.
std::expected<void, StorageError> for_each_joined_document(Connection& connection, std::string_view sql,
                                                           ParamList params, const DocumentVisit& visit) {
  return for_each_row(connection, sql, params, [&](const Row& row) -> std::expected<void, StorageError> {
    auto document = read_document_row(row);
    // A row that cannot be read ends as this failure and its visit is not made.
    if (!document) return std::unexpected(std::move(document.error()));
    // The document is a local of this call; a visit that wants to keep it must copy or move it
    // out.
    return visit(*document);
  });
}

std::expected<void, StorageError> for_each_document(Connection& connection, std::string_view workspace_id,
                                                    const DocumentVisit& visit) {
  return for_each_joined_document(connection, sql(kDocumentJoin, kWorkspaceDocumentsUnordered), {workspace_id},
                                  visit);
}

std::expected<void, StorageError> for_each_document_in_order(Connection& connection, std::string_view workspace_id,
                                                             const DocumentVisit& visit) {
  return for_each_joined_document(connection, sql(kDocumentJoin, kWorkspaceDocuments), {workspace_id}, visit);
}

std::expected<records::DocumentVersion, StorageError> get_document_version(Connection& connection,
                                                                           std::string_view document_id,
                                                                           std::int64_t version) {
  return query_one_row(connection, sql(kVersionColumns, "WHERE document_id=? AND version=?"), {document_id, version},
                       read_version_row);
}

std::expected<std::vector<records::DocumentVersion>, StorageError> list_document_versions(
    Connection& connection, std::string_view document_id) {
  return query_all_rows(connection, sql(kVersionColumns, "WHERE document_id=? ORDER BY version"), {document_id},
                        read_version_row);
}

// Succeeds for an unknown id too, because the counts of deleted rows are not looked at. The
// workspace is not touched here.
std::expected<void, StorageError> delete_document_with_versions(Connection& connection, std::string_view document_id) {
  // Versions go first, so no version row is left naming a document that is gone.
  if (auto versions = execute_statement(connection, "DELETE FROM document_versions WHERE document_id=?", {document_id});
      !versions) {
    return std::unexpected(versions.error());
  }
  if (auto row = execute_statement(connection, "DELETE FROM documents WHERE id=?", {document_id}); !row) {
    return std::unexpected(row.error());
  }
  return {};
}

// Saves title, metadata and content as version expected_version + 1, provided the stored number
// still equals expected_version. On success `document` carries the new number and time. Kind,
// workspace_id and created_at are not written.
std::expected<void, StorageError> save_document_version(Connection& connection, records::Document& document,
                                                        std::int64_t expected_version, std::string_view reason) {
  if (auto checked = check_text_blocks(document.content); !checked) return checked;
  // Adding 1 to the largest int64 would be signed overflow, which is undefined in C++, so this
  // case must be settled before `next` is computed. If 7 is stored, the caller gets a conflict
  // naming 7.
  if (expected_version == std::numeric_limits<std::int64_t>::max()) {
    // The next number does not exist: answer as for any stale number, or refuse to wrap around.
    auto stored = get_document(connection, document.id);
    if (!stored) return std::unexpected(stored.error());
    if (stored->current_version != expected_version) {
      return std::unexpected(error_version_conflict(stored->current_version));
    }
    return std::unexpected(error_internal_with_text("document version at the top of the 64-bit range"));
  }
  const std::int64_t next = expected_version + 1;
  const std::string now = util::now_rfc3339();
  auto metadata = json_value_to_text(document.metadata);
  if (!metadata) return std::unexpected(metadata.error());
  // The version test and the change are one statement. If two callers both loaded version 3, the
  // first save sets 4; the second still asks for 3, matches no row and gets a conflict naming 4.
  auto changed = execute_statement(
      connection, "UPDATE documents SET title=?, current_version=?,metadata=?,updated_at=? WHERE id=? AND current_version=?",
      {document.title, next, *metadata, now, document.id, expected_version});
  if (!changed) return std::unexpected(changed.error());
  if (*changed != 1) {
    // No row changed, either because the document is missing or because its version moved on;
    // reading it again tells the two apart and supplies the number for the conflict.
    auto stored = get_document(connection, document.id);
    if (!stored) return std::unexpected(stored.error());
    return std::unexpected(error_version_conflict(stored->current_version));
  }
  document.current_version = next;
  document.updated_at = now;
  // Adds a row beside the older versions, which stay readable. It shares `next` and `now` with the
  // UPDATE, so the join finds this content as the current one.
  if (auto inserted = insert_version_row(connection, document.id, next, document.title, document.content, now, reason);
      !inserted) {
    return inserted;
  }
  return touch_workspace(connection, document.workspace_id);
}

}  // namespace qw::db
