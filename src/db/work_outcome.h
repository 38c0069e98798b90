#pragma once

#include <expected>
#include <utility>

#include "db/storage_api_error.h"
#include "db/storage_error.h"
#include "error/api_error.h"

// The two-level result of database work whose body can fail with an ApiError of its own: the
// outer level only carries what run_database_work itself reports (a poisoned lock, a failed
// blocking task).
namespace qw::db {

template <class T>
using Outcome = std::expected<T, error::ApiError>;
template <class T>
using WorkResult = std::expected<Outcome<T>, StorageError>;

template <class T>
WorkResult<T> failed(error::ApiError failure) {
  return Outcome<T>(std::unexpected(std::move(failure)));
}
// A storage failure: a missing row is 404 "未找到记录", anything else the logged internal error.
template <class T>
WorkResult<T> failed(const StorageError& failure) {
  return failed<T>(api_error_from_sqlite(failure));
}

template <class T>
Outcome<T> settle(WorkResult<T> result) {
  if (!result) return std::unexpected(api_error_from_sqlite(result.error()));
  return std::move(*result);
}

}  // namespace qw::db
