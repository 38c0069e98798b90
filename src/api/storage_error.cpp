/*
 * Maps a database failure to an API error, testing for a missing row before looking at the status.
 */
#include "api/storage_error.h"

namespace qw::api {

error::ApiError api_error_from_storage(const db::StorageError& failure) {
  if (db::is_not_found(failure)) return error::api_error_not_found("记录");
  // A failure with its own status, say 409, keeps its code and message.
  if (failure.status != 500) return error::api_error_new(failure.status, failure.code, failure.message);
  return error::api_error_internal_with_text(failure.cause);
}

}  // namespace qw::api
