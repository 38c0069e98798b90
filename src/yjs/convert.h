#pragma once

#include <expected>
#include <string>

#include "yjs/any.h"
#include "yjs/error.h"
#include "yjs/types.h"

namespace qw::yjs {

// The plain form of a value, as a Yjs peer's toJSON() gives it: a map becomes an object of its
// live entries (in key order of first appearance), an array an array, a text and the XML types
// their text, an XML hook an object, a sub-document an empty object; plain values stay as they
// are (an undefined entry stays undefined; the JSON text leaves it out of objects and writes null
// in arrays). Fails with ErrorKind::too_deep past 2 * kMaxNesting levels.
std::expected<Any, Error> to_any(const Value& value);

// The JSON text of to_any(value), as JSON.stringify writes it (see to_json(const Any&)).
std::expected<std::string, Error> to_json(const Value& value);

// The text form: a plain string as it is, a text (or XML type) its content, anything else its
// JSON text.
std::expected<std::string, Error> to_text(const Value& value);

}  // namespace qw::yjs
