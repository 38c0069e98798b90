/*
 * Picks the API error by the failure's code, so the cause text goes only to the internal-error
 * branch, while other failures pass on their own message.
 */
#include "db/storage_api_error.h"

namespace qw::db {

error::ApiError api_error_from_sqlite(const StorageError& failure) {
  if (is_not_found(failure)) return error::api_error_not_found("记录");
  if (failure.code == "internal_error") return error::api_error_internal_with_text(failure.cause);
  auto error = error::api_error_new(failure.status, failure.code, failure.message);
  if (failure.current_version) {
    error.details = json::Object{{"current_version", json::Value(*failure.current_version)}};
  }
  return error;
}

}  // namespace qw::db
