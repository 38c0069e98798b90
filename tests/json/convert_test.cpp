/*
 * Checks how JSON input becomes C++ records and how those records are written back. A table row
 * pairs an input with one exact answer string; `read_as` runs the chosen reading path and turns
 * success or failure into that string, so a row covers the reader, the error wording and the
 * writer together. Small records declared here reach cases such as narrow integers, refused keys
 * and fixed-length points. Inputs too large for the table, or built in code, have tests of their
 * own. The last test calls the text reader directly and moves a stopping byte through a string one
 * position at a time.
 */
#include "json/convert.h"

#include <string>

#include <gtest/gtest.h>

#include "json/request_body.h"
#include "test_records.h"

namespace qw::json::testing {
namespace {

// With no members and unknown keys refused, whatever key arrives is an error. The row `{"x":1}`
// fails at column 4, the closing quote of the key, so the key is judged before its value is read.
// The empty member list also gives the wording "there are no fields" in place of a list of
// expected names.
struct StrictNothing {
  bool operator==(const StrictNothing&) const = default;
};
constexpr auto describe_json(Tag<StrictNothing>) { return record<StrictNothing>("StrictNothing", UnknownKeys::refuse); }

// Covers a fixed-length array inside an optional. Null leaves the optional empty and is written
// back as null, while `[3,4]` comes back as `[3.0,4.0]` because the elements are doubles. One
// element or three are refused, and the wording for three depends on the source: text stops at the
// comma after the second number, buffered content reports length 3.
struct Segment {
  std::optional<std::array<double, 2>> source_point;
  bool operator==(const Segment&) const = default;
};
constexpr auto describe_json(Tag<Segment>) {
  return record<Segment>("Segment", optional("source_point", &Segment::source_point));
}

// Holds the unsigned widths at their limits. 18446744073709551615 (2^64 - 1) and 65535 (2^16 - 1)
// must read and be written back digit for digit, while 65536 is refused as u16 and -1 as u64.
// Reading `sequence` through a double would lose the last digits of the largest value.
struct Counters {
  u64 sequence = 0;
  std::uint16_t port = 0;
  bool operator==(const Counters&) const = default;
};
constexpr auto describe_json(Tag<Counters>) {
  return record<Counters>("Counters", required("sequence", &Counters::sequence), required("port", &Counters::port));
}

// Pairs a free-form value with an enumeration that has a default. Its row supplies only `any`, so
// `kind` must keep the initializer below and be written as "file". The nested objects inside `any`
// come back with their keys sorted at each level.
struct Holder {
  Value any;
  EntryKind kind = EntryKind::file;
  bool operator==(const Holder&) const = default;
};
constexpr auto describe_json(Tag<Holder>) {
  return record<Holder>("Holder", defaulted("any", &Holder::any), defaulted("kind", &Holder::kind));
}

// Picks the reading path, and with it what a failure can say. `text` and `body` read T from the
// input bytes. The other three parse the whole input first and convert afterwards, so malformed
// JSON is reported before T plays a part, and a conversion failure has no line or column.
enum class Source { text, body, value, buffered, buffered_ref };

// Only `ErrorClass::data` gets the data label; whatever else arrives is labelled syntax. The class
// is part of the compared string, so a row fails if an error keeps its text but changes class.
// That matters because a body refusal is 422 for data and 400 for syntax.
std::string error_answer(const JsonError& e) {
  return std::string(e.error_class == ErrorClass::data ? "ERR[data] " : "ERR[syntax] ") + e.text();
}

// Reads the input as T from the given source and answers "OK" and the compact text, the body
// refusal ("422 ..."), or the failure's class and text.
template <class T>
std::string read_as(Source source, std::string_view input) {
  // Starts out holding a default-constructed T, not an error, so T needs a default constructor. A
  // new `Source` must get a case that assigns `r` or returns; otherwise the function would answer
  // "OK" with the default record.
  std::expected<T, JsonError> r;
  switch (source) {
    case Source::text:
      // Failures here usually end in a position, but not in every row: the `canvas_object`
      // endpoint without `context_id` is read from text and still expects an error with no line or
      // column.
      r = from_json_text<T>(input);
      break;
    // Returns from inside the case because a body refusal carries a status and a text instead of a
    // `JsonError`, and so cannot be stored in `r`.
    case Source::body: {
      // The content type is fixed, so the refusals in the table come from the body alone. Their
      // text also names the path to the failing member: a wrong `width` inside `bounds` gives
      // `bounds.width: ` ahead of the message, and list positions appear as `[2][0]`.
      auto b = read_json_body<T>("application/json", input);
      if (!b) return std::to_string(b.error().status) + " " + b.error().text;
      return "OK " + to_json_text(*b);
    }
    case Source::value: {
      // Building the value already sorts object keys and keeps the last of repeated ones. That is
      // why `{"name":"a","name":"b"}` reads as "b" on this path, while text and buffered input
      // report a duplicate field.
      auto v = value_from_json_text(input);
      if (!v) return error_answer(v.error());
      r = from_json_value<T>(*v);
      break;
    }
    case Source::buffered:
    case Source::buffered_ref: {
      // Buffered content still holds repeated members, so the conversion below can refuse a
      // duplicate that the value path would have merged.
      auto c = buffered_from_json_text(input);
      if (!c) return error_answer(c.error());
      // The two conversions are kept apart because they answer differently for the same content:
      // for `{"file":{}}` read as `EntryKind`, `from_buffered` accepts the empty map as a unit and
      // gives "file", while `from_buffered_ref` refuses it with "expected unit".
      r = source == Source::buffered ? from_buffered<T>(*c) : from_buffered_ref<T>(*c);
      break;
    }
  }
  if (!r) return error_answer(r.error());
  // Writing the record back shows the defaults that were filled in as well as the members that
  // were read: `{}` as a `Manifest` answers with both lists present and empty.
  return "OK " + to_json_text(*r);
}

struct Case {
  Source source;
  // Points at one instantiation of `read_as`, which hides the record type, so rows for different
  // records can share one array and one loop.
  std::string (*read)(Source, std::string_view);
  // A view into a string literal, which lives as long as the program; a row built from a temporary
  // string would dangle. The length is taken up to the first zero byte, so an input containing one
  // would need an explicit length.
  std::string_view input;
  std::string_view want;
};

const Case kCases[] = {
    // Text syntax, positions counted in bytes.
    {Source::text, read_as<NameInput>, "", "ERR[syntax] EOF while parsing a value at line 1 column 0"},
    {Source::text, read_as<NameInput>, "\xEF\xBB\xBF{}", "ERR[syntax] expected value at line 1 column 1"},
    {Source::text, read_as<Value>, "1e400", "ERR[syntax] number out of range at line 1 column 5"},
    {Source::text, read_as<Value>, "-", "ERR[syntax] EOF while parsing a value at line 1 column 1"},
    {Source::text, read_as<Value>, "1.", "ERR[syntax] EOF while parsing a value at line 1 column 2"},
    {Source::text, read_as<Value>, "1.x", "ERR[syntax] invalid number at line 1 column 3"},
    {Source::text, read_as<Value>, "1e+", "ERR[syntax] EOF while parsing a value at line 1 column 3"},
    {Source::text, read_as<Value>, "[01]", "ERR[syntax] invalid number at line 1 column 3"},
    {Source::text, read_as<Value>, ".5", "ERR[syntax] expected value at line 1 column 1"},
    {Source::text, read_as<Value>, "NaN", "ERR[syntax] expected value at line 1 column 1"},
    {Source::text, read_as<Value>, "tru", "ERR[syntax] EOF while parsing a value at line 1 column 3"},
    {Source::text, read_as<Value>, "[nulx]", "ERR[syntax] expected ident at line 1 column 5"},
    {Source::text, read_as<Value>, "\"a\x01\"", "ERR[syntax] control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {Source::text, read_as<Value>, "[\"\xC0\xAF\"]", "ERR[syntax] invalid unicode code point at line 1 column 5"},
    {Source::text, read_as<Value>, "\"\xED\xA0\x80\"", "ERR[syntax] invalid unicode code point at line 1 column 5"},
    {Source::text, read_as<Value>, "\"\xF4\x90\x80\x80\"", "ERR[syntax] invalid unicode code point at line 1 column 6"},
    {Source::text, read_as<Value>, "\"\xF0\x9F\x98\x80\\n\xE4\xB8\"", "ERR[syntax] invalid unicode code point at line 1 column 10"},
    {Source::text, read_as<Value>, R"("\x")", "ERR[syntax] invalid escape at line 1 column 3"},
    {Source::text, read_as<Value>, R"("\u12G4")", "ERR[syntax] invalid escape at line 1 column 6"},
    {Source::text, read_as<Value>, R"("\u12)", "ERR[syntax] EOF while parsing a string at line 1 column 5"},
    {Source::text, read_as<Value>, R"("\ud800")", "ERR[syntax] unexpected end of hex escape at line 1 column 8"},
    {Source::text, read_as<Value>, R"("\udc00")", "ERR[syntax] lone leading surrogate in hex escape at line 1 column 7"},
    {Source::text, read_as<Value>, R"("\ud83d\ude00")", "OK \"😀\""},
    // The last trailing surrogate, DFFF, and the last code point, U+10FFFF, escaped and as bytes.
    {Source::text, read_as<Value>, R"("\ud83c\udfff")", "OK \"\xF0\x9F\x8F\xBF\""},
    {Source::text, read_as<Value>, R"("\udbff\udfff")", "OK \"\xF4\x8F\xBF\xBF\""},
    {Source::text, read_as<Value>, "\"\xF0\x9F\x8F\xBF\"", "OK \"\xF0\x9F\x8F\xBF\""},
    {Source::text, read_as<Value>, "\"\xF4\x8F\xBF\xBF\"", "OK \"\xF4\x8F\xBF\xBF\""},
    {Source::text, read_as<Value>, "[1,]", "ERR[syntax] trailing comma at line 1 column 4"},
    {Source::text, read_as<Value>, "[1 2]", "ERR[syntax] expected `,` or `]` at line 1 column 4"},
    {Source::text, read_as<Value>, "{\"a\":1", "ERR[syntax] EOF while parsing an object at line 1 column 6"},
    {Source::text, read_as<Value>, "[1", "ERR[syntax] EOF while parsing a list at line 1 column 2"},
    {Source::text, read_as<Value>, "{\"a\"\n:1,\n \"b\" 2}", "ERR[syntax] expected `:` at line 3 column 6"},
    {Source::text, read_as<Value>, "1 2", "ERR[syntax] trailing characters at line 1 column 3"},
    {Source::text, read_as<Value>, R"({"a":"中文" x})", "ERR[syntax] expected `,` or `}` at line 1 column 15"},
    // Numbers keep their form; objects are sorted with the later key kept.
    {Source::text, read_as<Value>, "[1,-1,1.50,-0,18446744073709551616,1e2,-9223372036854775808]",
     "OK [1,-1,1.5,-0.0,1.8446744073709552e19,100.0,-9223372036854775808]"},
    {Source::text, read_as<Value>, R"({"b":1,"a":2,"a":3,"c":1e2})", R"(OK {"a":3,"b":1,"c":100.0})"},
    {Source::text, read_as<Value>, R"({"b":1,"a":2,"b":3,"a":4,"b":{"y":1,"x":2}})", R"(OK {"a":4,"b":{"x":2,"y":1}})"},
    {Source::text, read_as<Value>, R"({"a":1,"a":2,"b":3})", R"(OK {"a":2,"b":3})"},
    {Source::text, read_as<Value>, R"({"é":1,"z":2,"A":3,"":4})", R"(OK {"":4,"A":3,"z":2,"é":1})"},
    // Keys: exact bytes after escapes; repeated members; unknown members skipped or refused.
    {Source::text, read_as<NewDocument>, R"({"Title":"x","content":{}})", "ERR[data] missing field `title` at line 1 column 26"},
    {Source::text, read_as<NewDocument>, R"({"t\u0069tle":"x","content":{}})",
     R"(OK {"title":"x","kind":"document","content":{"blocks":[],"markdown":null,"editor_state":null},"metadata":{}})"},
    {Source::text, read_as<NameInput>, R"({"name":"a","name":"a"})", "ERR[data] duplicate field `name` at line 1 column 18"},
    {Source::text, read_as<NameInput>, R"({"name":"a","x":tru})", "ERR[syntax] expected ident at line 1 column 20"},
    {Source::text, read_as<NameInput>, R"({"x":[1,],"name":"a"})", "ERR[syntax] expected value at line 1 column 9"},
    {Source::text, read_as<NameInput>, R"({"x":{"a":1,},"name":"a"})", "ERR[syntax] key must be a string at line 1 column 13"},
    {Source::text, read_as<StrictNothing>, R"({"x":1})", "ERR[data] unknown field `x`, there are no fields at line 1 column 4"},
    {Source::text, read_as<Empty>, R"("x")", "ERR[data] unknown variant `x`, there are no variants at line 1 column 3"},
    {Source::text, read_as<PlaceInput>, R"({"expected_canvas_revision":1,"a.b" :1})",
     "ERR[data] unknown field `a.b`, expected `expected_canvas_revision` or `bounds` at line 1 column 36"},
    // Integer kinds and their words.
    {Source::text, read_as<ExpectedVersion>, R"({"expected_version":-0})",
     "ERR[data] invalid type: floating point `-0.0`, expected i64 at line 1 column 22"},
    {Source::text, read_as<ExpectedVersion>, R"({"expected_version":9223372036854775808})",
     "ERR[data] invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
    {Source::text, read_as<ExpectedVersion>, "{\"expected_version\":\"a\\\"\\n\\u0301\\u00e9\"}",
     "ERR[data] invalid type: string \"a\\\"\\n\\u{301}é\", expected i64 at line 1 column 39"},
    {Source::text, read_as<TextBlock>, R"({"id":"a","text":"b","page":-1})",
     "ERR[data] invalid value: integer `-1`, expected u32 at line 1 column 30"},
    {Source::text, read_as<AnchorInput>, R"({"document_id":"d","version":1,"block_id":"b","quote":"q","start_utf16":-1})",
     "ERR[data] invalid value: integer `-1`, expected usize at line 1 column 74"},
    {Source::text, read_as<CanvasObject>, R"({"id":"a","document_id":"d","x":"1","y":0,"width":0,"height":0})",
     "ERR[data] invalid type: string \"1\", expected f64 at line 1 column 35"},
    {Source::value, read_as<Counters>, R"({"sequence":-1,"port":1})", "ERR[data] invalid value: integer `-1`, expected u64"},
    {Source::value, read_as<Counters>, R"({"sequence":18446744073709551615,"port":65536})",
     "ERR[data] invalid value: integer `65536`, expected u16"},
    {Source::value, read_as<Counters>, R"({"sequence":18446744073709551615,"port":65535})",
     R"(OK {"sequence":18446744073709551615,"port":65535})"},
    // Presence: null is read by the member's kind unless the member is optional.
    {Source::text, read_as<Manifest>, "{}", R"(OK {"files":[],"directories":[]})"},
    {Source::text, read_as<Manifest>, "[]", R"(OK {"files":[],"directories":[]})"},
    {Source::text, read_as<Manifest>, R"({"files":null})", "ERR[data] invalid type: null, expected a sequence at line 1 column 13"},
    {Source::text, read_as<NewDocument>, R"({"title":"t","content":{},"metadata":null})",
     R"(OK {"title":"t","kind":"document","content":{"blocks":[],"markdown":null,"editor_state":null},"metadata":null})"},
    {Source::text, read_as<TextBlock>, R"(["a","b"])", R"(OK {"id":"a","text":"b","page":null})"},
    {Source::text, read_as<AnchorInput>, R"(["d",1,"b","q"])",
     "ERR[data] invalid length 4, expected struct AnchorInput with 5 elements at line 1 column 15"},
    {Source::text, read_as<DocumentUpdate>, "[]", "ERR[data] invalid length 0, expected struct DocumentUpdate with 5 elements at line 1 column 2"},
    {Source::text, read_as<NameInput>, "5", "ERR[data] invalid type: integer `5`, expected struct NameInput at line 1 column 1"},
    {Source::text, read_as<NameInput>, " [\"a\",\"b\"]", "ERR[syntax] trailing characters at line 1 column 7"},
    // Nesting: 127 open arrays read, the 128th fails; a skipped value has no limit.
    // Unit enumerations: string and one-member object forms.
    {Source::text, read_as<EntryKind>, R"({"file":null})", R"(OK "file")"},
    {Source::text, read_as<EntryKind>, R"( { "file" : null } )", R"(OK "file")"},
    {Source::text, read_as<EntryKind>, R"({"file":null)", "ERR[syntax] EOF while parsing an object at line 1 column 12"},
    {Source::text, read_as<EntryKind>, R"({})", "ERR[syntax] expected value at line 1 column 2"},
    {Source::text, read_as<EntryKind>, "3", "ERR[syntax] expected value at line 1 column 1"},
    {Source::value, read_as<EntryKind>, "3", "ERR[data] invalid type: integer `3`, expected string or map"},
    {Source::value, read_as<EntryKind>, "{}", "ERR[data] invalid value: map, expected map with a single key"},
    {Source::value, read_as<EntryKind>, R"({"file":null,"directory":null})", "ERR[data] invalid value: map, expected map with a single key"},
    {Source::value, read_as<EntryKind>, R"({"file":5})", "ERR[data] invalid type: integer `5`, expected unit"},
    {Source::value, read_as<EntryKind>, R"({"file":{}})", "ERR[data] invalid type: map, expected unit"},
    {Source::value, read_as<EntryKind>, R"({"directory":null})", R"(OK "directory")"},
    {Source::buffered, read_as<EntryKind>, R"({"file":{}})", R"(OK "file")"},
    {Source::buffered_ref, read_as<EntryKind>, R"({"file":{}})", "ERR[data] invalid type: map, expected unit"},
    {Source::value, read_as<EntryKind>, R"("File")", "ERR[data] unknown variant `File`, expected `file` or `directory`"},
    {Source::body, read_as<DocumentUpdate>, R"({"expected_version":1,"change_kind":"rewrite"})",
     "422 Failed to deserialize the JSON body into the target type: change_kind: unknown variant `rewrite`, expected `edit` or `editor_initialization` at line 1 column 45"},
    {Source::body, read_as<DocumentUpdate>, R"({"expected_version":1,"change_kind":{"edit":1}})",
     "422 Failed to deserialize the JSON body into the target type: change_kind.edit: invalid type: integer `1`, expected unit at line 1 column 45"},
    {Source::body, read_as<NewDocument>, R"({"title":"t","content":{},"kind":{"note":{}}})",
     "422 Failed to deserialize the JSON body into the target type: kind.note: invalid type: map, expected unit at line 1 column 41"},
    // Record sources: a JSON value meets members in key order and has no position.
    {Source::value, read_as<RestoreInput>, "[1,2,3]", "ERR[data] invalid length 3, expected fewer elements in array"},
    {Source::buffered, read_as<RestoreInput>, "[1,2,3]", "ERR[data] invalid length 3, expected 2 elements in sequence"},
    {Source::buffered, read_as<NameInput>, R"(["a","b"])", "ERR[data] invalid length 2, expected 1 element in sequence"},
    {Source::value, read_as<RestoreInput>, "[1]", "ERR[data] invalid length 1, expected struct RestoreInput with 2 elements"},
    {Source::value, read_as<NameInput>, R"({"name":"a","name":"b"})", R"(OK {"name":"b"})"},
    {Source::buffered, read_as<NameInput>, R"({"name":"a","name":"b"})", "ERR[data] duplicate field `name`"},
    {Source::value, read_as<ReviewInput>, R"({"zz":1,"confirmed":"yes"})", "ERR[data] invalid type: string \"yes\", expected a boolean"},
    {Source::value, read_as<Holder>, R"({"any":{"b":[1,{"d":1,"c":2}],"a":null}})", R"(OK {"any":{"a":null,"b":[1,{"c":2,"d":1}]},"kind":"file"})"},
    // Tagged records: "type" anywhere; buffered content may give the variant's index.
    {Source::text, read_as<ResearchEndpoint>, R"({"id":"d","type":"document"})", R"(OK {"type":"document","id":"d"})"},
    {Source::text, read_as<ResearchEndpoint>, R"(["anchor","a"])", R"(OK {"type":"anchor","id":"a"})"},
    {Source::text, read_as<ResearchEndpoint>, R"({"id":"d"})", "ERR[data] missing field `type` at line 1 column 10"},
    {Source::text, read_as<ResearchEndpoint>, "[]", "ERR[data] missing field `type` at line 1 column 2"},
    {Source::text, read_as<ResearchEndpoint>, R"({"type":"anchor","type":"anchor"})", "ERR[data] duplicate field `type` at line 1 column 23"},
    {Source::text, read_as<ResearchEndpoint>, R"({"type":"anchor","id":"a","x":1})", R"(OK {"type":"anchor","id":"a"})"},
    {Source::text, read_as<ResearchEndpoint>, R"({"type":"canvas_object","id":"a"})",
     "ERR[data] missing field `context_id`"},
    {Source::value, read_as<ResearchEndpoint>, R"({"type":1,"id":"a"})", "ERR[data] invalid type: integer `1`, expected variant identifier"},
    {Source::buffered, read_as<ResearchEndpoint>, R"({"type":1,"id":"a"})", R"(OK {"type":"anchor","id":"a"})"},
    {Source::buffered, read_as<ResearchEndpoint>, R"({"type":-1,"id":"a"})", "ERR[data] invalid type: integer `-1`, expected variant identifier"},
    {Source::value, read_as<ResearchEndpoint>, "true", "ERR[data] invalid type: boolean `true`, expected internally tagged enum ResearchEndpoint"},
    {Source::value, read_as<ResearchEndpoint>, R"(["canvas_object","c","v"])",
     "ERR[data] invalid length 2, expected struct variant ResearchEndpoint::CanvasObject with 3 elements"},
    // A failure in buffered content is placed where the innermost text reader has read its end.
    {Source::body, read_as<EditInput>, R"({"expected_revision":1,"actions":[{"type":"move_object"} , {}]})",
     "422 Failed to deserialize the JSON body into the target type: actions[0]: missing field `object_id` at line 1 column 59"},
    {Source::body, read_as<EditInput>,
     R"({"expected_revision":1,"actions":[{"type":"move_object","object_id":"o","bounds":{"x":1,"y":2,"width":3,"height":4},"z":1}]})",
     "422 Failed to deserialize the JSON body into the target type: actions[0]: unknown field `z`, expected `object_id` or `bounds` at line 1 column 123"},
    {Source::body, read_as<EditInput>, R"({"expected_revision":1,"actions":[{"type":"replace_excerpt","anchor_id":"a","expected_version":1.5,"replacement":""}]})",
     "422 Failed to deserialize the JSON body into the target type: actions[0]: invalid type: floating point `1.5`, expected i64 at line 1 column 117"},
    {Source::body, read_as<EditInput>, R"({"expected_revision":1,"actions":[["move_object"]]})",
     "422 Failed to deserialize the JSON body into the target type: actions[0]: invalid length 0, expected struct variant CanvasAction::MoveObject with 2 elements at line 1 column 50"},
    // Points: arrays of exactly two numbers.
    {Source::text, read_as<Segment>, R"({"source_point":[3,4]})", R"(OK {"source_point":[3.0,4.0]})"},
    {Source::text, read_as<Segment>, R"({"source_point":null})", R"(OK {"source_point":null})"},
    {Source::text, read_as<Segment>, R"({"source_point":[3]})", "ERR[data] invalid length 1, expected an array of length 2 at line 1 column 19"},
    {Source::text, read_as<Segment>, R"({"source_point":[3,4,5]})", "ERR[syntax] trailing characters at line 1 column 22"},
    {Source::text, read_as<Segment>, R"({"source_point":{"x":1}})", "ERR[data] invalid type: map, expected an array of length 2 at line 1 column 16"},
    {Source::buffered, read_as<Segment>, R"({"source_point":[3,4,5]})", "ERR[data] invalid length 3, expected 2 elements in sequence"},
    {Source::value, read_as<Segment>, R"({"source_point":[3,"4"]})", "ERR[data] invalid type: string \"4\", expected f64"},
    // Records chosen by shape.
    {Source::value, read_as<MaterialReference>, R"({"document_id":"d","anchor_id":5})", R"(OK {"document_id":"d"})"},
    {Source::buffered, read_as<MaterialReference>, "[]", "ERR[data] data did not match any variant of untagged enum MaterialReference"},
    {Source::body, read_as<MaterialReference>, R"({"anchor_id":"a"} x)", "400 Failed to parse the request body as JSON: trailing characters at line 1 column 19"},
    // Request-body paths.
    {Source::body, read_as<PlaceInput>, R"({"expected_canvas_revision":1,"bounds":{"x":1 "y":2}})",
     "400 Failed to parse the request body as JSON: bounds.?: expected `,` or `}` at line 1 column 47"},
    {Source::body, read_as<PlaceInput>, R"({"expected_canvas_revision":1 "bounds":null})",
     "400 Failed to parse the request body as JSON: expected `,` or `}` at line 1 column 31"},
    {Source::body, read_as<PlaceInput>, R"({"expected_canvas_revision":1,"bounds":{"x":1,"y":2,"width":true,"height":4}})",
     "422 Failed to deserialize the JSON body into the target type: bounds.width: invalid type: boolean `true`, expected f64 at line 1 column 64"},
    {Source::body, read_as<ReviewInput>, R"([1,"verified",[{"document_id":"d","version":1,"anchor":"x"}],"r",true])",
     "422 Failed to deserialize the JSON body into the target type: [2][0].anchor: unknown field `anchor`, expected one of `document_id`, `version`, `anchor_id`, `role`, `note` at line 1 column 54"},
    {Source::body, read_as<Manifest>, R"({"files":[{"field":"f","path":"p"},{"field":"g"}]})",
     "422 Failed to deserialize the JSON body into the target type: files[1]: missing field `path` at line 1 column 48"},
    {Source::body, read_as<NewDocument>, R"({"title":"t","content":{"blocks":{"a":1}}})",
     "422 Failed to deserialize the JSON body into the target type: content.blocks: invalid type: map, expected a sequence at line 1 column 33"},
    {Source::body, read_as<NewDocument>, R"({"title":"t","content":{},"metadata":{"a":[1,{"b\n":[}]}})",
     "400 Failed to parse the request body as JSON: metadata.a[1].b\n[0]: expected value at line 1 column 54"},
    {Source::body, read_as<NewDocument>, R"({"title":"t","content":{"bl\u006fcks":[{"id":"a","text":"b","page":7}]}})",
     R"(OK {"title":"t","kind":"document","content":{"blocks":[{"id":"a","text":"b","page":7}],"markdown":null,"editor_state":null},"metadata":{}})"},
};

TEST(ReadRecords, Table) {
  for (const Case& c : kCases) {
    // All rows fail at the same source line, so the input is attached to tell them apart. Some
    // inputs occur in several rows, such as `{"file":{}}` for three sources; there the expected
    // answer in the failure message identifies the row.
    SCOPED_TRACE(c.input);
    // A non-fatal check, so one wrong row does not keep the rest of the table from running.
    EXPECT_EQ(c.read(c.source, c.input), c.want);
  }
}

// `x` is not a member of the record, so its value is checked for syntax and dropped without being
// built. A skip that called itself for each bracket would need 100000 nested calls here and could
// exhaust the stack.
TEST(ReadRecords, SkippedValueHasNoDepthLimit) {
  std::string deep = R"({"name":"a","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(read_as<NameInput>(Source::body, deep), R"(OK {"name":"a"})");
  std::string unclosed = R"({"name":"a","x":)" + std::string(100000, '[');
  // The text before the brackets is 16 bytes long, so the input ends at column 16 + 100000 =
  // 100016. The message speaks of a list because the innermost container still open is an array,
  // although the outermost is an object.
  EXPECT_EQ(read_as<NameInput>(Source::text, unclosed), "ERR[syntax] EOF while parsing a list at line 1 column 100016");
}

// A depth of 2 gives `[[]]`: the innermost array is empty. The depth becomes a string length, so
// it must not be negative.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadRecords, NestingLimitOfReadValues) {
  EXPECT_EQ(read_as<Value>(Source::text, nested_arrays(127)), "OK " + nested_arrays(127));
  // The limit is hit on opening a level, not on closing it: the column equals the number of the
  // bracket that goes too far.
  EXPECT_EQ(read_as<Value>(Source::text, nested_arrays(128)), "ERR[syntax] recursion limit exceeded at line 1 column 128");
  // The record's own object is the first level.
  std::string body = R"({"title":"t","content":{},"metadata":)" + nested_arrays(126) + "}";
  // The record's object and 126 arrays make 127 levels, the most that is accepted. `content` opens
  // a level too but closes it before `metadata` starts, so this also shows that closed levels are
  // given back. Comparing three characters is enough to tell acceptance from an error.
  EXPECT_EQ(read_as<NewDocument>(Source::text, body).substr(0, 3), "OK ");
  body = R"({"title":"t","content":{},"metadata":)" + nested_arrays(127) + "}";
  // One more array makes 128 levels. The text before the arrays takes 37 bytes, and the failing
  // bracket is the 127th after it: 37 + 127 = 164.
  EXPECT_EQ(read_as<NewDocument>(Source::text, body), "ERR[syntax] recursion limit exceeded at line 1 column 164");
}

TEST(ReadRecords, ListReservesNothingFromTheCount) {
  // A list read from a value holds exactly its elements; reservation is capped, never taken
  // from the input's own claims.
  Array many(3, Value("x"));
  Object o;
  // Only one of the two lists is given; `files` may be absent and then stays empty.
  o["directories"] = Value(std::move(many));
  auto m = from_json_value<Manifest>(Value(std::move(o)));
  // Must be fatal, since the next line reaches into the result and an `expected` that holds an
  // error has no record to reach.
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->directories.size(), 3u);
}

}  // namespace
}  // namespace qw::json::testing

namespace qw::json {
namespace {

// Strings are scanned eight bytes at a time: a quote, backslash or control character must stop the
// scan wherever it falls in those words, in read strings and in skipped ones alike.
TEST(ReadStrings, StopsAtEveryOffset) {
  // Eighteen consecutive offsets put the stopping byte at each of the eight positions in a word at
  // least twice, wherever the words begin. Zero covers a stop directly after the opening quote.
  for (std::size_t before = 0; before <= 17; ++before) {
    SCOPED_TRACE(before);
    const std::string head(before, 'a');
    // Longer than one word, so a full word of ordinary bytes follows the stop. A scan that
    // overlooked the stop would run on into these.
    const std::string tail(9, 'z');
    // The input holds a backslash and the letter n, which must be decoded to one line feed.
    // Comparing the whole string also shows that the scan picks up again at the right byte after
    // the escape.
    auto escaped = value_from_json_text("\"" + head + "\\n" + tail + "\"");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->as_string(), head + "\n" + tail);
    // The second string is there to catch a missed closing quote: the first element would then run
    // on into the comma and the text behind it.
    auto plain = value_from_json_text("[\"" + head + "\",\"" + tail + "\"]");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->as_array().at(0).as_string(), head);
    auto control = value_from_json_text("\"" + head + "\x01" + tail + "\"");
    ASSERT_FALSE(control);
    // The opening quote is column 1 and the head fills the next `before` columns, so the control
    // character is at `before + 2`. With an empty head that is column 2.
    EXPECT_EQ(control.error().column, before + 2);
    // High bytes are no stops: valid UTF-8 passes whole, invalid fails after the closing quote.
    auto chinese = value_from_json_text("\"" + head + "\xE4\xB8\xAD" + tail + "\"");
    // All three bytes of this character are 0x80 or above, and at some offsets they straddle two
    // words. A test for control characters that treated bytes as signed would take them for values
    // below 0x20 and stop.
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->as_string(), head + "\xE4\xB8\xAD" + tail);
    // The lead byte E4 calls for two continuation bytes but gets one before the `z`, so the string
    // must be refused at every offset, even though no byte in it stops the scan.
    EXPECT_FALSE(value_from_json_text("\"" + head + "\xE4\xB8" + tail + "\""));
  }
}

}  // namespace
}  // namespace qw::json
