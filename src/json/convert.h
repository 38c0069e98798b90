#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/codec_variant.h"

// Reading and writing described records (and any member kind) by the rules of the record
// descriptions. Readers stop at the first failure and return nothing of a partly read value.
namespace qw::json {

// JSON text (stored columns, an upload manifest): exactly one value with only whitespace around
// it, at most `max_nesting` arrays and objects open at once. No path is tracked; failures carry
// their line and column. `input` says whether the caller has checked the UTF-8 of the whole text
// already.
template <class T>
std::expected<T, JsonError> from_json_text(std::string_view bytes, int max_nesting = kInputNesting,
                                           Utf8Input input = Utf8Input::unchecked) {
  Reader r(bytes, max_nesting, input);
  ReadPosition root;
  T out{};
  if (!Codec<T>::read_text(TextCtx{r, nullptr, &root}, out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

// A payload the system stored itself, read back with the room of kStoredNesting.
template <class T>
std::expected<T, JsonError> from_stored_json_text(std::string_view bytes, Utf8Input input = Utf8Input::unchecked) {
  return from_json_text<T>(bytes, kStoredNesting, input);
}

// A JSON value held in memory (members are met in sorted key order). Failures carry no position.
template <class T>
std::expected<T, JsonError> from_json_value(const Value& v) {
  JsonError error;
  T out{};
  if (!Codec<T>::read_tree(TreeCtx{&error, false}, v, out)) return std::unexpected(std::move(error));
  return out;
}

// Buffered content (document order, repeated keys kept), taken over as a tagged record's body is:
// an empty object there is the unit of an enumeration name.
template <class T>
std::expected<T, JsonError> from_buffered(const Content& c) {
  JsonError error;
  T out{};
  if (!Codec<T>::read_tree(TreeCtx{&error, false}, c, out)) return std::unexpected(std::move(error));
  return out;
}

// Buffered content read the way a record chosen by shape tries one of its shapes.
template <class T>
std::expected<T, JsonError> from_buffered_ref(const Content& c) {
  JsonError error;
  T out{};
  if (!Codec<T>::read_tree(TreeCtx{&error, true}, c, out)) return std::unexpected(std::move(error));
  return out;
}

// Buffered content from JSON text.
std::expected<Content, JsonError> buffered_from_json_text(std::string_view bytes);
// A JSON value from JSON text.
std::expected<Value, JsonError> value_from_json_text(std::string_view bytes);
// A JSON value the system stored itself.
std::expected<Value, JsonError> stored_value_from_json_text(std::string_view bytes, Utf8Input input = Utf8Input::unchecked);

// A request body failure: the path to the failing value and the reader's failure.
struct BodyError {
  JsonPath path;
  JsonError error;

  // "content.blocks[0].text: invalid type: ... at line 1 column 52"; the path only when shown.
  std::string text() const;
};

// A request body: JSON text with the path to a failure tracked. Trailing characters after the
// value fail without a path.
template <class T>
std::expected<T, BodyError> from_request_body(std::string_view bytes, int max_nesting = kInputNesting) {
  Reader r(bytes, max_nesting);
  PathRecorder recorder;
  ReadPosition root;
  T out{};
  if (!Codec<T>::read_text(TextCtx{r, &recorder, &root}, out)) {
    return std::unexpected(BodyError{recorder.path(), r.take_error()});
  }
  if (!r.finish()) return std::unexpected(BodyError{JsonPath{}, r.take_error()});
  return out;
}

// Writers. A record is an object with every member in declaration order (none is left out; an
// absent optional is null); its JSON value has the keys sorted instead.
template <class T>
Value to_json_value(const T& v) {
  return Codec<T>::to_value(v);
}

// Appends compact text: the stream writer of answers and events.
template <class T>
void append_json_text(std::string& out, const T& v) {
  TextWriter w(out, Layout::compact);
  Codec<T>::write(w, v);
}

template <class T>
std::string to_json_text(const T& v) {
  std::string out;
  out.reserve(128);
  append_json_text(out, v);
  return out;
}

template <class T>
std::string to_json_pretty(const T& v) {
  std::string out;
  out.reserve(128);
  TextWriter w(out, Layout::pretty);
  Codec<T>::write(w, v);
  return out;
}

// Pretty text handed to `sink` piece by piece as it is written (TextWriter's pieces), never held
// whole: the same bytes as to_json_pretty.
template <class T>
void write_json_pretty(const T& v, const TextSink& sink) {
  std::string out;
  TextWriter w(out, Layout::pretty, sink);
  Codec<T>::write(w, v);
  if (!out.empty()) sink(out);
}

// The same writers under the names some callers know them by.
template <class T>
std::string to_json_text_pretty(const T& v) {
  return to_json_pretty(v);
}
template <class T>
void write_json_to_stream(std::string& out, const T& v) {
  append_json_text(out, v);
}

// The path text, ": " and the message when the path is shown; the message alone otherwise.
std::string format_failure_text(const JsonPath& path, std::string_view message);

}  // namespace qw::json
