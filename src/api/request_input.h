#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "db/storage_api_error.h"
#include "db/storage_error.h"
#include "error/api_error.h"
#include "http/api_error_response.h"
#include "http/message.h"
#include "http/pieced_text.h"
#include "json/convert.h"

// The glue between the handlers of this folder and their answers: records answered as JSON, and
// the two-level result of database work.
namespace qw::api {

// `record` written in its declaration order, Content-Type "application/json".
template <class T>
http::Response record_response(std::uint16_t status, const T& record) {
  http::Response response;
  response.status = status;
  response.headers.add("content-type", "application/json");
  response.body = json::to_json_text(record);
  return response;
}

// Records written one by one as the elements of one JSON array, each in its declaration order,
// so that a long list never exists as records and as text at the same time.
class RecordArray {
 public:
  RecordArray() { text_.append("["); }

  template <class T>
  void add(const T& record) {
    if (!empty_) text_.append(",");
    empty_ = false;
    text_.append(json::to_json_text(record));
  }

  // The array, Content-Type "application/json".
  http::Response into_response(std::uint16_t status) && {
    text_.append("]");
    return http::pieced_response(status, "application/json", std::move(text_));
  }

 private:
  http::PiecedText text_;
  bool empty_ = true;
};

// What a body of database work gives: the handler's answer or its ApiError. The outer level only
// carries what run_database_work itself reports (a poisoned lock, a failed blocking task).
template <class T>
using Outcome = std::expected<T, error::ApiError>;
template <class T>
using WorkResult = std::expected<Outcome<T>, db::StorageError>;

template <class T>
WorkResult<T> failed(error::ApiError failure) {
  return Outcome<T>(std::unexpected(std::move(failure)));
}
// A storage failure: a missing row is 404 "未找到记录", anything else the logged internal error.
template <class T>
WorkResult<T> failed(const db::StorageError& failure) {
  return failed<T>(db::api_error_from_sqlite(failure));
}

template <class T>
Outcome<T> settle(WorkResult<T> result) {
  if (!result) return std::unexpected(db::api_error_from_sqlite(result.error()));
  return std::move(*result);
}

}  // namespace qw::api
