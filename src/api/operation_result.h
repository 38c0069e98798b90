#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "api/request_input.h"
#include "error/api_error.h"

namespace qw::api {

// A subsystem operation's own result (its answer or its ApiError) as the result of the database
// work that ran it.
template <class T>
WorkResult<T> from_operation(std::expected<T, error::ApiError> result) {
  if (!result) return failed<T>(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Outcome<T>();
  } else {
    return std::move(*result);
  }
}

}  // namespace qw::api
