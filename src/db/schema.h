#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "db/storage_error.h"

namespace qw::db {

// The schema batch: connection settings (foreign keys, WAL) and every table and index that is
// missing, without the columns that the migrations add. Harmless on an up-to-date file.
std::string_view schema_batch();

// Brings an existing file's columns up to date. Each migration runs only when its probe finds its
// column missing, so a file never gets one twice; no schema version is stored. Stops at the first
// failure, which may leave a migration's transaction open: closing the connection discards it.
std::expected<void, StorageError> apply_migrations(Connection& connection);

}  // namespace qw::db
