#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "records/workspace.h"

namespace qw::db {

// A Workspace from columns 0 to 3 of a row selecting "id,name,created_at,updated_at".
std::expected<records::Workspace, StorageError> read_workspace_row(const Row& row);

// The workspace with this id, or the not-found error. Does not write.
std::expected<records::Workspace, StorageError> get_workspace(Connection& connection, std::string_view id);

// Inserts the workspace row as given. A taken id is an internal failure.
std::expected<void, StorageError> insert_workspace(Connection& connection, const records::Workspace& workspace);

// Sets the workspace's updated_at to the current time. A workspace that does not exist changes
// nothing and is no error.
std::expected<void, StorageError> touch_workspace(Connection& connection, std::string_view workspace_id);

}  // namespace qw::db
