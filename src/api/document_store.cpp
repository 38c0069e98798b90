/*
 * Reads and writes workspaces, documents, document versions and anchors with SQL. A document is
 * split over two tables: its row holds the title, kind, metadata and current version number, while
 * content lives in the version rows, so reads join the two and each save adds a version row. Row
 * readers pick columns by position and must change together with the SELECT lists they serve.
 * Inserting or saving a document also touches its workspace, which moves it up in list_workspaces.
 * Those two functions run several statements and open no transaction themselves.
 */
#include "api/document_store.h"

#include <set>
#include <utility>

#include "db/query.h"
#include "json/convert.h"
#include "json/writer.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::api::store {

namespace {

// The join picks the one version that current_version points to: a document at version 3 is read
// with the content of version 3. If that version row were absent, the join would yield no row and
// the document would look as if it did not exist. The column order here is what read_document_row
// counts on.
constexpr std::string_view kDocumentJoin =
    "SELECT d.id,d.workspace_id,d.title,d.kind,d.current_version,d.metadata,v.content,d.created_at,d.updated_at "
    "FROM documents d JOIN document_versions v ON v.document_id=d.id AND v.version=d.current_version ";
// The trailing space lets callers append their WHERE directly. read_version_row depends on this
// column order.
constexpr std::string_view kVersionColumns =
    "SELECT document_id,version,title,content,created_at,reason FROM document_versions ";


// Each pair ties a column position to the field it fills, so the numbers must follow the SELECT
// lists of get_workspace and list_workspaces.
std::expected<records::Workspace, db::StorageError> read_workspace_row(const db::Row& row) {
  records::Workspace w;
  for (auto [index, field] : {std::pair{0, &w.id}, {1, &w.name}, {2, &w.created_at}, {3, &w.updated_at}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  return w;
}

// Text that cannot be parsed as content is reported as a conversion error of that column, so
// damaged stored data surfaces as a storage error instead of empty content. The position is a
// parameter because content is column 6 of a document row and column 3 of a version row.
std::expected<records::Content, db::StorageError> read_content_column(const db::Row& row, int index) {
  auto text = row.text(index);
  if (!text) return std::unexpected(text.error());
  auto content = records::deserialize_content_json(*text);
  if (!content) return std::unexpected(row.conversion_error(index, content.error().text()));
  return std::move(*content);
}

// The plain text columns are filled in the loop; columns 3 to 6 need converting and follow one by
// one. The first column that fails ends the read, so a partly filled document is never returned.
std::expected<records::Document, db::StorageError> read_document_row(const db::Row& row) {
  records::Document d;
  for (auto [index, field] : {std::pair{0, &d.id}, {1, &d.workspace_id}, {2, &d.title}, {7, &d.created_at},
                              {8, &d.updated_at}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto kind_text = row.text(3);
  if (!kind_text) return std::unexpected(kind_text.error());
  // A stored kind that matches no known variant is an error on column 3, not a default kind.
  auto kind = records::match_document_kind_variant(*kind_text);
  if (!kind) return std::unexpected(row.conversion_error(3, kind.error()));
  d.kind = *kind;
  auto version = row.int64(4);
  if (!version) return std::unexpected(version.error());
  d.current_version = *version;
  auto metadata_text = row.text(5);
  if (!metadata_text) return std::unexpected(metadata_text.error());
  auto metadata = json::value_from_json_text(*metadata_text);
  if (!metadata) return std::unexpected(row.conversion_error(5, metadata.error().text()));
  d.metadata = std::move(*metadata);
  auto content = read_content_column(row, 6);
  if (!content) return std::unexpected(content.error());
  d.content = std::move(*content);
  return d;
}

// The title comes from the version row itself, so an old version keeps the title it was saved with
// even after the document is renamed.
std::expected<records::DocumentVersion, db::StorageError> read_version_row(const db::Row& row) {
  records::DocumentVersion v;
  for (auto [index, field] :
       {std::pair{0, &v.document_id}, {2, &v.title}, {4, &v.created_at}, {5, &v.reason}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto version = row.int64(1);
  if (!version) return std::unexpected(version.error());
  v.version = *version;
  auto content = read_content_column(row, 3);
  if (!content) return std::unexpected(content.error());
  v.content = std::move(*content);
  return v;
}

// Positions follow the SELECT in get_anchor. Column 9, the page, is the one that may be absent;
// the others are read as required values.
std::expected<records::Anchor, db::StorageError> read_anchor_row(const db::Row& row) {
  records::Anchor a;
  for (auto [index, field] : {std::pair{0, &a.id}, {1, &a.workspace_id}, {2, &a.document_id}, {4, &a.block_id},
                              {5, &a.quote}, {7, &a.prefix}, {8, &a.suffix}, {10, &a.created_at}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  auto version = row.int64(3);
  if (!version) return std::unexpected(version.error());
  a.version = *version;
  auto start = row.uint64(6);
  if (!start) return std::unexpected(start.error());
  a.start_utf16 = *start;
  auto page = row.optional_uint32(9);
  if (!page) return std::unexpected(page.error());
  a.page = *page;
  return a;
}

// Drops the number of changed rows, so a statement that matches nothing still counts as success.
// Renaming or touching an unknown workspace therefore gives no error; a caller that cares must
// look the workspace up. save_document_version needs the count and so does not use this.
std::expected<void, db::StorageError> done(std::expected<std::int64_t, db::StorageError> written) {
  if (!written) return std::unexpected(written.error());
  return {};
}

// Writes the same text that the kind has in JSON; read_document_row must be able to match it
// again.
std::string kind_text(records::DocumentKind kind) { return records::document_kind_to_value(kind).as_string(); }

// The INSERT names no columns, so the values must stand in the order of the table's own columns.
// The same holds for the other inserts here.
std::expected<void, db::StorageError> insert_version(db::Connection& c, const records::DocumentVersion& v) {
  std::string content = records::write_content_json(v.content);
  return done(db::execute_statement(c, "INSERT INTO document_versions VALUES (?,?,?,?,?,?)",
                                    {v.document_id, v.version, v.title, content, v.created_at, v.reason}));
}

}  // namespace

std::expected<records::Workspace, db::StorageError> get_workspace(db::Connection& c, std::string_view id) {
  return db::query_one_row(c, "SELECT id,name,created_at,updated_at FROM workspaces WHERE id=?", {id},
                           read_workspace_row);
}

// The latest change comes first, and the id settles ties, so workspaces with equal times keep a
// fixed order between calls.
std::expected<std::vector<records::Workspace>, db::StorageError> list_workspaces(db::Connection& c) {
  return db::query_all_rows(c, "SELECT id,name,created_at,updated_at FROM workspaces ORDER BY updated_at DESC,id", {},
                            read_workspace_row);
}

std::expected<void, db::StorageError> insert_workspace(db::Connection& c, const records::Workspace& w) {
  return done(db::execute_statement(c, "INSERT INTO workspaces VALUES (?,?,?,?)",
                                    {w.id, w.name, w.created_at, w.updated_at}));
}

// The time comes from the caller, who can then answer with exactly the value that was stored.
std::expected<void, db::StorageError> rename_workspace(db::Connection& c, std::string_view id, std::string_view name,
                                                       std::string_view now) {
  return done(db::execute_statement(c, "UPDATE workspaces SET name=?,updated_at=? WHERE id=?", {name, now, id}));
}

// Reads the clock itself, so the workspace's time can be slightly later than the time of the
// document change that led to the touch.
std::expected<void, db::StorageError> touch_workspace(db::Connection& c, std::string_view id) {
  std::string now = util::now_rfc3339();
  return done(db::execute_statement(c, "UPDATE workspaces SET updated_at=? WHERE id=?", {now, id}));
}

records::Document new_document(std::string_view workspace_id, std::string title, records::DocumentKind kind,
                               records::Content content, json::Value metadata) {
  records::Document d;
  d.id = util::new_id();
  d.workspace_id = std::string(workspace_id);
  d.title = std::move(title);
  d.kind = kind;
  d.current_version = 1;
  d.metadata = std::move(metadata);
  d.content = std::move(content);
  d.created_at = util::now_rfc3339();
  // Copied rather than read from the clock again, so that a new document has two equal times.
  d.updated_at = d.created_at;
  return d;
}

// The set holds views into the ids of `content`, which outlives it, so no id is copied.
std::expected<void, error::ApiError> check_text_blocks(const records::Content& content) {
  std::set<std::string_view> seen;
  for (const records::TextBlock& block : content.blocks) {
    // An empty id is refused before it reaches the set. For blocks a, b, a the third one fails.
    if (block.id.empty() || !seen.insert(block.id).second) {
      return std::unexpected(error::api_error_invalid_input("文本块需要互不重复的非空标识"));
    }
    // A block without a page passes, as does page 1; only an explicit 0 is refused.
    if (block.page && *block.page == 0) return std::unexpected(error::api_error_invalid_input("PDF 页码从 1 开始"));
  }
  return {};
}

// Writes the document row, then its version row, then the workspace time, and stops at the first
// failure. Rows already written at that point are not undone here, so the caller must not commit
// after an error.
std::expected<void, db::StorageError> insert_document(db::Connection& c, const records::Document& d,
                                                      std::string_view reason) {
  std::string kind = kind_text(d.kind);
  std::string metadata = json::to_json_text(d.metadata);
  auto row = done(db::execute_statement(c, "INSERT INTO documents VALUES (?,?,?,?,?,?,?,?)",
                                        {d.id, d.workspace_id, d.title, kind, d.current_version, metadata,
                                         d.created_at, d.updated_at}));
  if (!row) return row;
  // The version takes the document's updated_at as its creation time, so both rows show the same
  // moment. It also takes d.current_version, which keeps the join in kDocumentJoin matching.
  auto version = insert_version(
      c, records::DocumentVersion{d.id, d.current_version, d.title, d.content, d.updated_at, std::string(reason)});
  if (!version) return version;
  return touch_workspace(c, d.workspace_id);
}

std::expected<records::Document, db::StorageError> get_document(db::Connection& c, std::string_view id) {
  return db::query_one_row(c, std::string(kDocumentJoin) + " WHERE d.id=?", {id}, read_document_row);
}

std::expected<std::vector<records::Document>, db::StorageError> list_documents(db::Connection& c,
                                                                               std::string_view workspace_id) {
  return db::query_all_rows(c, std::string(kDocumentJoin) + " WHERE d.workspace_id=? ORDER BY d.created_at,d.id",
                            {workspace_id}, read_document_row);
}

std::expected<records::DocumentVersion, db::StorageError> get_document_version(db::Connection& c,
                                                                               std::string_view document_id,
                                                                               std::int64_t version) {
  return db::query_one_row(c, std::string(kVersionColumns) + "WHERE document_id=? AND version=?",
                           {document_id, version}, read_version_row);
}

std::expected<std::vector<records::DocumentVersion>, db::StorageError> list_document_versions(
    db::Connection& c, std::string_view document_id) {
  return db::query_all_rows(c, std::string(kVersionColumns) + "WHERE document_id=? ORDER BY version", {document_id},
                            read_version_row);
}

// Guards against lost updates by testing the version within the UPDATE itself. With version 3
// stored and 3 expected, the row moves to 4 and version 4 is inserted. If another save has already
// moved it to 4, the WHERE matches nothing and the result is false. Kind and creation time are not
// written, so changes to them in `d` are not stored.
std::expected<bool, db::StorageError> save_document_version(db::Connection& c, records::Document& d,
                                                            std::int64_t expected_version, std::string_view reason) {
  std::int64_t next = expected_version + 1;
  std::string now = util::now_rfc3339();
  std::string metadata = json::to_json_text(d.metadata);
  auto changed = db::execute_statement(
      c, "UPDATE documents SET title=?, current_version=?,metadata=?,updated_at=? WHERE id=? AND current_version=?",
      {d.title, next, metadata, now, d.id, expected_version});
  if (!changed) return std::unexpected(changed.error());
  // No match means either a newer stored version or an unknown id; false does not tell them apart.
  // Returning here keeps a version row from being added for a change that did not happen.
  if (*changed != 1) return false;
  // From here on `d` carries the new version even if a later statement fails, so after an error
  // the caller should not go on using it as the stored state.
  d.current_version = next;
  d.updated_at = now;
  // The content is stored only by this insert; the UPDATE above does not carry it. Sharing `now`
  // gives the document and its new version the same time.
  auto version = insert_version(c, records::DocumentVersion{d.id, next, d.title, d.content, now, std::string(reason)});
  if (!version) return std::unexpected(version.error());
  auto touched = touch_workspace(c, d.workspace_id);
  if (!touched) return std::unexpected(touched.error());
  return true;
}

// Unlike the document writes, this leaves the workspace's updated_at alone, so a new anchor does
// not change the order of list_workspaces.
std::expected<void, db::StorageError> insert_anchor(db::Connection& c, const records::Anchor& a) {
  return done(db::execute_statement(c, "INSERT INTO anchors VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                                    {a.id, a.workspace_id, a.document_id, a.version, a.block_id, a.quote,
                                     a.start_utf16, a.prefix, a.suffix, a.page, a.created_at}));
}

// The columns are named in the order that insert_anchor supplies its values, and read_anchor_row
// reads them by these positions.
std::expected<records::Anchor, db::StorageError> get_anchor(db::Connection& c, std::string_view id) {
  return db::query_one_row(c,
                           "SELECT id,workspace_id,document_id,version,block_id,quote,start_utf16,prefix,suffix,page,"
                           "created_at FROM anchors WHERE id=?",
                           {id}, read_anchor_row);
}

}  // namespace qw::api::store
