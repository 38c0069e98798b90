#pragma once

#include <expected>
#include <string_view>

#include "db/database.h"
#include "db/storage_error.h"

namespace qw::db {

// The error text stored on runs that a previous process left queued or running.
inline constexpr std::string_view kInterruptedRunError = "服务进程中断，请根据已保存上下文重新发起";

// Opens the database file at `path` (creating it when missing; a "file:" path is taken as a URI),
// sets a 5-second busy timeout, switches on foreign keys and the write-ahead log, creates what is
// missing of the schema, runs the migrations the file still needs and marks every queued or
// running run as interrupted. Gives the only `Database` of the process, or an internal error; on
// failure the connection is closed and the file keeps its earlier state.
// Called once at start, before any request is served, on the start-up thread.
std::expected<Database, StorageError> open_database(std::string_view path);

}  // namespace qw::db
