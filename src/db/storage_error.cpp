/*
 * Builds the storage failures from fixed status and code pairs, with internal ones sharing a
 * single helper. Callers tell the kinds apart by code, not by status.
 */
#include "db/storage_error.h"

#include <utility>

namespace qw::db {
namespace {

// Every internal failure looks the same to the client; only the cause differs.
StorageError internal_failure(std::string cause) {
  // The code is a string_view, so it must come from text that outlives the error, such as this
  // literal.
  return StorageError{500, "internal_error", std::string(kInternalMessage), std::move(cause), std::nullopt};
}

}  // namespace

inline constexpr std::string_view kVersionConflictMessage = "内容已更新，请读取当前版本后提交";

bool is_not_found(const StorageError& error) { return error.code == "not_found"; }

StorageError error_no_rows() {
  return StorageError{404, "not_found", std::string(kNotFoundRecordMessage), "Query returned no rows", std::nullopt};
}

StorageError error_from_sqlite(std::string cause) { return internal_failure(std::move(cause)); }

StorageError error_from_poisoned_lock() {
  return internal_failure("the database connection lock is poisoned");
}

StorageError error_from_join(std::string cause) { return internal_failure(std::move(cause)); }

StorageError error_internal_with_text(std::string_view text) {
  return internal_failure(std::string(text));
}

StorageError error_invalid_input(std::string_view message) {
  return StorageError{422, "invalid_input", std::string(message), {}, std::nullopt};
}

// With a stored version of 7, current_version is 7, which api_error_from_sqlite copies into the
// details.
StorageError error_version_conflict(std::int64_t current) {
  return StorageError{409, "version_conflict", std::string(kVersionConflictMessage), {}, current};
}

}  // namespace qw::db
