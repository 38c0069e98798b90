#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/storage_error.h"
#include "records/context.h"

namespace qw::db {

// Writes the context's row: its id, workspace_id, the whole context as compact JSON text
// (`payload`, the only column read back) and created_at. A context that cannot be stored (a
// float that is not finite) is an internal failure and nothing is written.
std::expected<void, StorageError> insert_context(Connection& connection, const records::Context& context);

// The context stored under this id, or the not-found error; a payload that does not read as a
// Context is an internal failure, never absent.
std::expected<records::Context, StorageError> get_context(Connection& connection, std::string_view id);

// The payload texts of the workspace's contexts, in the order the database gives them; read
// them with context_from_column_text.
std::expected<std::vector<std::string>, StorageError> list_context_payloads(Connection& connection,
                                                                            std::string_view workspace_id);

// The column parser of a `payload` column of `contexts`.
std::expected<records::Context, std::string> context_from_column_text(std::string_view text);

}  // namespace qw::db
