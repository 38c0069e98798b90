#pragma once

#include <expected>

#include "db/storage_api_error.h"
#include "db/storage_error.h"
#include "error/api_error.h"

namespace qw::relations {

// A storage function's failure as this folder's result: a missing row 404 "not_found", an
// internal failure logged and answered as the fixed 500, a body's own refusal as it is.
template <class T>
std::expected<T, error::ApiError> storage_failure(const db::StorageError& failure) {
  return std::unexpected(db::api_error_from_sqlite(failure));
}

}  // namespace qw::relations
