#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/storage_error.h"
#include "error/api_error.h"
#include "records/workspace.h"

// The workspace, document, version and anchor statements the handlers of this folder run. Each
// takes the locked connection; the writes of several statements rely on the caller's transaction.
// A one-row read that finds nothing gives the not-found error (404 "未找到记录").
namespace qw::api::store {

std::expected<records::Workspace, db::StorageError> get_workspace(db::Connection& c, std::string_view id);
std::expected<std::vector<records::Workspace>, db::StorageError> list_workspaces(db::Connection& c);
std::expected<void, db::StorageError> insert_workspace(db::Connection& c, const records::Workspace& workspace);
std::expected<void, db::StorageError> rename_workspace(db::Connection& c, std::string_view id, std::string_view name,
                                                       std::string_view now);
std::expected<void, db::StorageError> touch_workspace(db::Connection& c, std::string_view id);

// A new document at version 1, created and updated now. No database access.
records::Document new_document(std::string_view workspace_id, std::string title, records::DocumentKind kind,
                               records::Content content, json::Value metadata);
// 422 "invalid_input" for an empty or repeated block id, or a page 0; the first such block decides.
std::expected<void, error::ApiError> check_text_blocks(const records::Content& content);

// The document row, its version 1 with `reason`, and the workspace touch.
std::expected<void, db::StorageError> insert_document(db::Connection& c, const records::Document& document,
                                                      std::string_view reason);
std::expected<records::Document, db::StorageError> get_document(db::Connection& c, std::string_view id);
// Ordered by created_at, then id.
std::expected<std::vector<records::Document>, db::StorageError> list_documents(db::Connection& c,
                                                                               std::string_view workspace_id);
std::expected<records::DocumentVersion, db::StorageError> get_document_version(db::Connection& c,
                                                                               std::string_view document_id,
                                                                               std::int64_t version);
// Ascending by version; an unknown document gives an empty list.
std::expected<std::vector<records::DocumentVersion>, db::StorageError> list_document_versions(
    db::Connection& c, std::string_view document_id);

// Moves the document row from `expected_version` to the next version (title, metadata, now),
// inserts that version with `reason` and touches the workspace; `document` then carries its new
// version and updated_at. Gives false, writing nothing, when the stored version is no longer
// `expected_version`.
std::expected<bool, db::StorageError> save_document_version(db::Connection& c, records::Document& document,
                                                            std::int64_t expected_version, std::string_view reason);

std::expected<void, db::StorageError> insert_anchor(db::Connection& c, const records::Anchor& anchor);
std::expected<records::Anchor, db::StorageError> get_anchor(db::Connection& c, std::string_view id);

}  // namespace qw::api::store
