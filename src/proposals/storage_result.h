#pragma once

#include <expected>
#include <utility>

#include "db/storage_api_error.h"
#include "db/storage_error.h"
#include "error/api_error.h"

namespace qw::proposals {

// A storage function's result as this folder's: a missing row 404 "not_found", an internal
// failure logged and answered as the fixed 500, a statement's own refusal as it is.
template <class T>
std::expected<T, error::ApiError> from_storage(std::expected<T, db::StorageError> result) {
  if (!result) return std::unexpected(db::api_error_from_sqlite(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace qw::proposals
