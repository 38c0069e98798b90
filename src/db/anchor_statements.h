#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "records/workspace.h"

namespace qw::db {

// An Anchor from one "SELECT *" row of `anchors` (11 columns in table order).
std::expected<records::Anchor, StorageError> read_anchor_row(const Row& row);

// Writes the anchor's row; touches no workspace. A start_utf16 above the signed 64-bit range, a
// duplicate id or a version row that does not exist fails and writes nothing.
std::expected<void, StorageError> insert_anchor(Connection& connection, const records::Anchor& anchor);

// The anchor with this id, or the not-found error. The caller checks its workspace.
std::expected<records::Anchor, StorageError> get_anchor(Connection& connection, std::string_view id);

// Whether any anchor names the document.
std::expected<bool, StorageError> document_has_anchors(Connection& connection, std::string_view document_id);

// The workspace's anchors by created_at, then id.
std::expected<std::vector<records::Anchor>, StorageError> list_anchors(Connection& connection,
                                                                       std::string_view workspace_id);

}  // namespace qw::db
