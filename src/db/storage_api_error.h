#pragma once

#include "db/storage_error.h"
#include "error/api_error.h"

namespace qw::db {

// The server's error value for a storage failure: a missing row is 404 "not_found" ("未找到记录",
// not logged); an internal failure is logged with its cause and becomes the fixed 500 answer; any
// other failure a body raised keeps its status, code and message, and a version conflict carries
// details {"current_version": n}.
error::ApiError api_error_from_sqlite(const StorageError& failure);

}  // namespace qw::db
