#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "db/work_outcome.h"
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
  util::PiecedText text_;
  bool empty_ = true;
};

// The two-level result of database work (db/work_outcome.h), named here for the handlers.
template <class T>
using Outcome = db::Outcome<T>;
template <class T>
using WorkResult = db::WorkResult<T>;
using db::failed;
using db::settle;

}  // namespace qw::api
