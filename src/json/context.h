#pragma once

#include <string>
#include <string_view>

#include "json/buffered.h"
#include "json/error.h"
#include "json/path.h"
#include "json/reader.h"
#include "json/value.h"

namespace qw::json {

// Reading from text: the reader, the path recorder (null when no path is tracked) and the place
// of the value being read.
struct TextCtx {
  Reader& r;
  PathRecorder* recorder;
  const ReadPosition* node;

  void record(const ReadPosition* n) const {
    if (recorder != nullptr) recorder->record_failure_path(n);
  }
  TextCtx at(const ReadPosition* n) const { return TextCtx{r, recorder, n}; }
};

// Reading from a JSON value or from buffered content. by_ref marks the reading of a record chosen
// by shape, which tries its shapes on the buffered value without taking it over; there an empty
// object is not the unit of an enumeration name.
struct TreeCtx {
  JsonError* error;
  bool by_ref = false;

  bool fail(std::string message) const {
    error->message = std::move(message);
    error->error_class = ErrorClass::data;
    error->line = 0;
    error->column = 0;
    return false;
  }
};

enum class KeyStep { key, end, failed };

// Steps to the next key of an object being read from text. A key that cannot be read fails with
// an unknown child of the object as the failing path.
inline KeyStep next_object_key(const TextCtx& cx, bool& first, std::string_view& key) {
  Reader::Next next = cx.r.next_key(first);
  if (next == Reader::Next::end) return KeyStep::end;
  if (next == Reader::Next::fail || !cx.r.parse_key(key)) {
    ReadPosition unknown = ReadPosition::child_unknown(cx.node);
    cx.record(&unknown);
    return KeyStep::failed;
  }
  return KeyStep::key;
}

// Any JSON value, and buffered content, from text: nested arrays and objects spend the nesting
// budget, keys and indexes are tracked as path steps.
bool read_value_text(const TextCtx& cx, Value& out);
bool read_content_text(const TextCtx& cx, Content& out);

}  // namespace qw::json
