#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/param.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace.h"

// Documents and their numbered versions. A document's row never changes without a new version
// row: every write of several statements here relies on the caller's open Transaction, so a
// failure leaves neither a document without its version nor a current_version without its row.
namespace qw::db {

// A Document from the nine columns of the document join: id, workspace_id, title, kind,
// current_version, metadata, the current version's content, created_at, updated_at.
std::expected<records::Document, StorageError> read_document_row(const Row& row);

// A DocumentVersion from the columns "document_id,version,title,content,created_at,reason".
std::expected<records::DocumentVersion, StorageError> read_version_row(const Row& row);

// A new Document in memory: a new id, current_version 1, created_at equal to updated_at (now).
// Touches no database.
records::Document new_document(std::string workspace_id, std::string title, records::DocumentKind kind,
                               records::Content content, json::Value metadata);

// Refuses, at the first failing block in order, an empty or repeated block id (422
// "文本块需要互不重复的非空标识") or a page of 0 (422 "PDF 页码从 1 开始").
std::expected<void, StorageError> check_text_blocks(const records::Content& content);

// Writes the document row, its version row current_version (with the document's updated_at as
// created_at and `reason`) and touches the workspace. The blocks are checked before anything is
// written. A duplicate id or a missing workspace is an internal failure.
// REQUIRES: the caller has begun a Transaction.
std::expected<void, StorageError> insert_document(Connection& connection, const records::Document& document,
                                                  std::string_view reason);

// Writes the document's own row alone (its content lives in its version rows). A duplicate id or
// a missing workspace is an internal failure.
std::expected<void, StorageError> insert_document_row(Connection& connection, const records::Document& document);

// Writes one version row as given. An existing (document_id, version) is an internal failure.
std::expected<void, StorageError> insert_document_version(Connection& connection,
                                                          const records::DocumentVersion& version);

// The document with the content of its current version, or the not-found error.
std::expected<records::Document, StorageError> get_document(Connection& connection, std::string_view id);

// As get_document; a document of another workspace is refused with 422 "文稿属于其他工作区".
std::expected<records::Document, StorageError> get_document_in_workspace(Connection& connection,
                                                                         std::string_view document_id,
                                                                         std::string_view workspace_id);

// The workspace's documents by created_at, then id (empty for an unknown workspace).
std::expected<std::vector<records::Document>, StorageError> list_documents(Connection& connection,
                                                                           std::string_view workspace_id);

// The same documents as list_documents, read just as strictly (the first row that cannot be read
// ends the walk with its error), handed to `visit` one at a time in the order SQLite finds them,
// for callers whose result does not depend on the order: without the ORDER BY, SQLite need not
// sort the whole workspace, contents included, before the first row. The caller keeps what it
// needs of each document, so the workspace is never held whole.
using DocumentVisit = std::function<std::expected<void, StorageError>(const records::Document&)>;
std::expected<void, StorageError> for_each_document(Connection& connection, std::string_view workspace_id,
                                                    const DocumentVisit& visit);
// As for_each_document, in list_documents' order (created_at, then id).
std::expected<void, StorageError> for_each_document_in_order(Connection& connection, std::string_view workspace_id,
                                                             const DocumentVisit& visit);

// Hands each row of `sql` (a query on the document join, its parameters `params`) to `visit` as
// a Document read like any other.
std::expected<void, StorageError> for_each_joined_document(Connection& connection, std::string_view sql,
                                                           ParamList params, const DocumentVisit& visit);

// One version, or the not-found error.
std::expected<records::DocumentVersion, StorageError> get_document_version(Connection& connection,
                                                                           std::string_view document_id,
                                                                           std::int64_t version);

// Every version of the document, ascending (empty for an unknown document).
std::expected<std::vector<records::DocumentVersion>, StorageError> list_document_versions(
    Connection& connection, std::string_view document_id);

// Removes the document's version rows and then its row (none is no error). Touches no workspace.
// REQUIRES: the caller has begun a Transaction.
std::expected<void, StorageError> delete_document_with_versions(Connection& connection, std::string_view document_id);

// Saves `document` (as read, with title, content and metadata replaced) as the version after
// `expected_version`, only while the stored current_version still equals it. On success the
// document carries its new current_version and updated_at, the version row is written with
// `reason` and the workspace is touched. A stale expected version fails with the version conflict
// carrying the stored version; a document that is gone gives the not-found error. A version that
// cannot grow (expected version at the top of the 64-bit range) is an internal failure and writes
// nothing.
// REQUIRES: the caller has begun a Transaction.
std::expected<void, StorageError> save_document_version(Connection& connection, records::Document& document,
                                                        std::int64_t expected_version, std::string_view reason);

}  // namespace qw::db
