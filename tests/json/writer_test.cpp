/*
 * Checks the JSON writer's output byte for byte: the layout of floats, compact and pretty text,
 * string escapes and delivery in pieces to a sink. Tables pair an input with its expected text,
 * and loops run them through format_float, append_quoted, to_json_text or to_json_pretty. Records
 * go by two routes, written directly in member order and first turned into a Value, whose objects
 * sort their keys. The short escapes are also read back through value_from_json_text, so writer
 * and reader are held to one another. The sink case takes the text written at once as its
 * reference.
 */
#include "json/writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/convert.h"
#include "test_records.h"

namespace qw::json {
namespace {

// The result is compared as characters, so -0.0 and 0.0 are told apart, which a comparison of
// doubles would not do.
struct FloatCase {
  double value;
  std::string_view text;
};

const FloatCase kFloatCases[] = {
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {2.0, "2.0"},
    {100.0, "100.0"},
    {123.0, "123.0"},
    {0.5, "0.5"},
    {1.5, "1.5"},
    {0.00001, "0.00001"},
    {0.000012345, "0.000012345"},
    {0.000001, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {1e16, "1e16"},
    {1.2345e16, "1.2345e16"},
    {9999999999999998.0, "9999999999999998.0"},
    {1e20, "1e20"},
    {2.5e100, "2.5e100"},
    {-9223372036854775809.0, "-9.223372036854776e18"},
    {0.1, "0.1"},
    {1.0 / 3.0, "0.3333333333333333"},
    {123456.789, "123456.789"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
};

TEST(FormatFloat, ShortestRoundTripLayout) {
  for (const FloatCase& c : kFloatCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_float(c.value), c.text);
  }
}

// Keys go in out of order, b before a and text before big, so sorted output cannot come from
// insertion order. NaN has no JSON number and is expected as null. The largest uint64,
// 18446744073709551615, does not fit a signed 64-bit integer and must keep its digits.
Value sample_document() {
  Object inner;
  inner["b"] = Value(1);
  inner["a"] = Value(Array{Value(true), Value(nullptr), Value(-5), Value(2.0)});
  Object root;
  // A space follows the hexadecimal escapes, because such an escape in C++ takes in as many
  // hexadecimal digits as come after it. The text mixes bytes that need an escape with the slash,
  // DEL and é, which are expected unchanged.
  root["text"] = Value("line\nquote\" back\\ tab\t \x01 \x1f / \x7f é");
  root["empty_list"] = Value(Array{});
  root["empty_map"] = Value(Object{});
  root["inner"] = Value(std::move(inner));
  root["nan"] = Value(std::nan(""));
  root["big"] = Value(std::numeric_limits<std::uint64_t>::max());
  return Value(std::move(root));
}

TEST(WriteValue, CompactAndPretty) {
  struct Case {
    Value value;
    std::string_view compact;
    std::string_view pretty;
  };
  // The compact text joins raw literals, where \n is a backslash and a letter, to an ordinary
  // literal for the DEL byte, which a raw literal cannot spell as \x7f. Empty lists and maps stay
  // closed up in pretty text too, even nested: [1,[]] gets an indented line per element but no
  // line inside the inner list.
  const Case cases[] = {
      {Value(), "null", "null"},
      {Value(Array{}), "[]", "[]"},
      {Value(Object{}), "{}", "{}"},
      {Value(Array{Value(1), Value(Array{})}), "[1,[]]", "[\n  1,\n  []\n]"},
      {sample_document(),
       R"({"big":18446744073709551615,"empty_list":[],"empty_map":{},"inner":{"a":[true,null,-5,2.0],"b":1},)"
       R"("nan":null,"text":"line\nquote\" back\\ tab\t \u0001 \u001f / )"
       "\x7f é\"}",
       "{\n"
       "  \"big\": 18446744073709551615,\n"
       "  \"empty_list\": [],\n"
       "  \"empty_map\": {},\n"
       "  \"inner\": {\n"
       "    \"a\": [\n"
       "      true,\n"
       "      null,\n"
       "      -5,\n"
       "      2.0\n"
       "    ],\n"
       "    \"b\": 1\n"
       "  },\n"
       "  \"nan\": null,\n"
       "  \"text\": \"line\\nquote\\\" back\\\\ tab\\t \\u0001 \\u001f / \x7f é\"\n"
       "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(to_json_text(c.value), c.compact);
    EXPECT_EQ(to_json_pretty(c.value), c.pretty);
  }
}

// The writer has its own short form for seven bytes; each must come out in it, never as its \u
// form, and a reader must take both forms back to the same byte.
TEST(AppendQuoted, ShortEscapesInsteadOfTheirUnicodeForms) {
  struct Case {
    char raw;
    std::string_view short_form, unicode_form;
  };
  const Case kCases[] = {{'"', "\\\"", "\\u0022"}, {'\\', "\\\\", "\\u005c"}, {'\b', "\\b", "\\u0008"},
                         {'\t', "\\t", "\\u0009"},   {'\n', "\\n", "\\u000a"},     {'\f', "\\f", "\\u000c"},
                         {'\r', "\\r", "\\u000d"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.short_form);
    std::string out;
    append_quoted(out, std::string(1, c.raw));
    EXPECT_EQ(out, "\"" + std::string(c.short_form) + "\"");
    for (std::string_view form : {c.short_form, c.unicode_form}) {
      auto read = value_from_json_text("\"" + std::string(form) + "\"");
      // Stops the test on a failed read, since the next line dereferences the result.
      ASSERT_TRUE(read.has_value()) << form;
      EXPECT_EQ(read->as_string(), std::string(1, c.raw)) << form;
    }
  }
}

// Every other byte below 0x20 is \u00 and two lower-case hexadecimal digits; DEL, the slash and
// the bytes of non-ASCII characters stay as they are.
TEST(AppendQuoted, OtherControlBytesInTheirUnicodeForm) {
  struct Case {
    std::string raw;
    std::string_view written;
  };
  // The NUL is built with an explicit length because a string made from a literal would end at its
  // first zero byte and be empty. The last two entries are the UTF-8 bytes of U+0080 and U+2028, a
  // control character and a line separator beyond ASCII, which pass through unescaped.
  const Case kCases[] = {{std::string(1, '\0'), "\\u0000"}, {"\x01", "\\u0001"}, {"\x07", "\\u0007"},
                         {"\x0b", "\\u000b"}, {"\x0e", "\\u000e"}, {"\x1a", "\\u001a"}, {"\x1b", "\\u001b"},
                         {"\x1f", "\\u001f"}, {" ", " "}, {"/", "/"}, {"\x7f", "\x7f"},
                         {"\xC2\x80", "\xC2\x80"}, {"\xE2\x80\xA8", "\xE2\x80\xA8"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    std::string out;
    append_quoted(out, c.raw);
    EXPECT_EQ(out, "\"" + std::string(c.written) + "\"");
  }
  // Each byte below 0x20 other than the five with a letter.
  int unicode_forms = 0;
  for (int byte = 0; byte < 0x20; ++byte) {
    std::string out;
    append_quoted(out, std::string(1, static_cast<char>(byte)));
    // NUL is not in this set: the view's length stops before the literal's terminator, so byte 0
    // goes on to the check below.
    if (std::string_view("\b\t\n\f\r").find(static_cast<char>(byte)) != std::string_view::npos) continue;
    const char hex[] = "0123456789abcdef";
    EXPECT_EQ(out, std::string("\"\\u00") + hex[byte >> 4] + hex[byte & 0xF] + "\"") << byte;
    ++unicode_forms;
  }
  // 32 bytes less the five with a letter leave 27; the count fails if the skip above takes in too
  // many or too few.
  EXPECT_EQ(unicode_forms, 27);
}

// Byte order puts B (0x42) before a (0x61), and a before its own extension ab. The second
// assignment to a replaces 2 with 3 rather than adding a duplicate key.
TEST(ValueObject, SortedByBytesAndLaterKeyKept) {
  Object o;
  o.insert_or_assign("b", Value(1));
  o.insert_or_assign("a", Value(2));
  o.insert_or_assign("a", Value(3));
  o.insert_or_assign("B", Value(4));
  o.insert_or_assign("ab", Value(5));
  EXPECT_EQ(to_json_text(Value(std::move(o))), R"({"B":4,"a":3,"ab":5,"b":1})");
}

// A non-negative signed integer compares equal to the unsigned one, so 5 is the same value
// whichever type it came from, while -5 keeps the signed kind. An integer and a float stay
// different even when numerically equal.
TEST(ValueNumber, NonNegativeSignedIsUnsigned) {
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(std::int64_t{-5}).kind(), ValueKind::signed_integer);
  EXPECT_NE(Value(1), Value(1.0));
}

// The three written texts are owned strings because record_case makes them on the spot, while the
// name and the wanted texts are views, here into string literals that outlive the table.
struct RecordCase {
  std::string_view name;
  std::string compact;
  std::string pretty;
  std::string value;  // the compact text of its JSON value: keys sorted
  std::string_view want_compact;
  std::string_view want_pretty;
  std::string_view want_value;
};

template <class T>
RecordCase record_case(std::string_view name, const T& v, std::string_view compact, std::string_view pretty,
                       std::string_view value) {
  // The order follows the members of RecordCase, and two swapped results would still compile. The
  // third text goes through to_json_value, so its objects list their keys sorted and not as
  // declared.
  return {name, to_json_text(v), to_json_pretty(v), to_json_text(to_json_value(v)), compact, pretty, value};
}

TEST(WriteRecords, EveryMemberInDeclarationOrder) {
  using namespace testing;
  NewDocument doc;
  doc.title = "t";
  doc.kind = DocumentKind::note;
  // Metadata is an Object, so its keys come out sorted, a before b, even in the directly written
  // text where the record's own members keep their declared order.
  doc.metadata = Value(Object{{"b", Value(1)}, {"a", Value(Array{})}});
  testing::Content content;
  content.blocks.push_back(TextBlock{"b1", "x\u001f\x01", 3});
  // Replaces the text given above, so this is the one that gets written.
  content.blocks.back().text = "line\n\x1f/\x7f";
  content.markdown = "# m";
  // One object covers four float outcomes: NaN as null, 1e16 in exponent form, 123.0 with its .0
  // and 0.00001 in plain form.
  CanvasObject object{"o", "d", std::nan(""), 1e16, 123.0, 0.00001};
  ResearchEndpoint endpoint = CanvasObjectEndpoint{"c", "v", "i"};
  EditInput edit;
  edit.actions.push_back(MoveObjectAction{"o", Bounds{1, 2, 3, 4.5}});
  std::map<std::string, std::uint32_t> counts{{"z", 1}, {"a", 2}};
  // Unset optional members are written as null rather than left out, for example
  // expected_canvas_revision, and the whole-number bounds 1, 2 and 3 appear as 1.0, 2.0 and 3.0.
  const RecordCase cases[] = {
      record_case("empty list in pretty text", doc,
                  R"({"title":"t","kind":"note","content":{"blocks":[],"markdown":null,"editor_state":null},"metadata":{"a":[],"b":1}})",
                  "{\n  \"title\": \"t\",\n  \"kind\": \"note\",\n  \"content\": {\n    \"blocks\": [],\n"
                  "    \"markdown\": null,\n    \"editor_state\": null\n  },\n  \"metadata\": {\n    \"a\": [],\n"
                  "    \"b\": 1\n  }\n}",
                  R"({"content":{"blocks":[],"editor_state":null,"markdown":null},"kind":"note","metadata":{"a":[],"b":1},"title":"t"})"),
      record_case("escapes and optional members", content,
                  "{\"blocks\":[{\"id\":\"b1\",\"text\":\"line\\n\\u001f/\x7f\",\"page\":3}],\"markdown\":\"# m\",\"editor_state\":null}",
                  "{\n  \"blocks\": [\n    {\n      \"id\": \"b1\",\n      \"text\": \"line\\n\\u001f/\x7f\",\n"
                  "      \"page\": 3\n    }\n  ],\n  \"markdown\": \"# m\",\n  \"editor_state\": null\n}",
                  "{\"blocks\":[{\"id\":\"b1\",\"page\":3,\"text\":\"line\\n\\u001f/\x7f\"}],\"editor_state\":null,\"markdown\":\"# m\"}"),
      record_case("floats", object, R"({"id":"o","document_id":"d","x":null,"y":1e16,"width":123.0,"height":0.00001})",
                  "{\n  \"id\": \"o\",\n  \"document_id\": \"d\",\n  \"x\": null,\n  \"y\": 1e16,\n  \"width\": 123.0,\n"
                  "  \"height\": 0.00001\n}",
                  R"({"document_id":"d","height":0.00001,"id":"o","width":123.0,"x":null,"y":1e16})"),
      record_case("tag first, then the variant's members", endpoint,
                  R"({"type":"canvas_object","context_id":"c","canvas_id":"v","instance_id":"i"})",
                  "{\n  \"type\": \"canvas_object\",\n  \"context_id\": \"c\",\n  \"canvas_id\": \"v\",\n"
                  "  \"instance_id\": \"i\"\n}",
                  R"({"canvas_id":"v","context_id":"c","instance_id":"i","type":"canvas_object"})"),
      record_case("list of tagged records", edit,
                  R"({"expected_revision":0,"actions":[{"type":"move_object","object_id":"o","bounds":{"x":1.0,"y":2.0,"width":3.0,"height":4.5}}],"expected_canvas_revision":null})",
                  "{\n  \"expected_revision\": 0,\n  \"actions\": [\n    {\n      \"type\": \"move_object\",\n"
                  "      \"object_id\": \"o\",\n      \"bounds\": {\n        \"x\": 1.0,\n        \"y\": 2.0,\n"
                  "        \"width\": 3.0,\n        \"height\": 4.5\n      }\n    }\n  ],\n  \"expected_canvas_revision\": null\n}",
                  R"({"actions":[{"bounds":{"height":4.5,"width":3.0,"x":1.0,"y":2.0},"object_id":"o","type":"move_object"}],"expected_canvas_revision":null,"expected_revision":0})"),
      record_case("map in its own order", counts, R"({"a":2,"z":1})", "{\n  \"a\": 2,\n  \"z\": 1\n}", R"({"a":2,"z":1})"),
      record_case("unit enumeration", EntryKind::directory, R"("directory")", R"("directory")", R"("directory")"),
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.compact, c.want_compact);
    EXPECT_EQ(c.pretty, c.want_pretty);
    EXPECT_EQ(c.value, c.want_value);
  }
}

// Plain bytes are stepped over sixteen, then eight at a time: every byte to escape must still be
// escaped wherever it falls in those blocks, next to another one or at the very end.
TEST(AppendQuoted, EscapesAtEveryOffset) {
  struct Case {
    std::string raw, written;
  };
  const Case kCases[] = {{"\"", "\\\""},
                         {"\\", "\\\\"},
                         {"\n", "\\n"},
                         {std::string(1, '\x1f'), "\\u001f"},
                         {std::string(1, '\0'), "\\u0000"},
                         {"\x7f", "\x7f"},
                         {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
                         {"\"\n", "\\\"\\n"},
                         {" ", " "}};
  // Offsets 0 to 33 cover two blocks of sixteen and a step into a third, counted from the start of
  // the text. At 15 the byte ends the first block, at 16 it starts the second, and the pair of
  // escapes placed at 15 lies across the boundary. With 0, 9 or 17 bytes after it, the byte is
  // tried at the very end and before shorter and longer plain runs.
  for (std::size_t before = 0; before <= 33; ++before) {
    for (std::size_t after : {0, 9, 17}) {
      for (const Case& c : kCases) {
        // PrintToString makes control bytes readable in the trace, where they would otherwise come
        // out raw.
        SCOPED_TRACE(::testing::PrintToString(c.raw) + " after " + std::to_string(before) + " before " +
                     std::to_string(after));
        const std::string head(before, 'a');
        const std::string tail(after, 'z');
        std::string out = "[";
        append_quoted(out, head + c.raw + tail);
        EXPECT_EQ(out, "[\"" + head + c.written + tail + "\"");
      }
    }
  }
}

// Texts short and long, with and without escapes, are written whole after what the buffer held.
TEST(AppendQuoted, TextsAfterEarlierOutput) {
  struct Case {
    std::string raw, written;
  };
  const std::string plain(10000, 'x');
  // The lengths 4096 and 4097 are neighbours around a power of two. The last case puts a tab
  // between two runs of 10000 bytes: 20001 bytes in, 20002 out between the quotes, because the tab
  // becomes two characters.
  const Case kCases[] = {{"", ""},
                         {"ab", "ab"},
                         {std::string(4096, 'y'), std::string(4096, 'y')},
                         {std::string(4097, 'y'), std::string(4097, 'y')},
                         {plain, plain},
                         {plain + "\t" + plain, plain + "\\t" + plain}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.raw.size());
    std::string out = "{\"k\":";
    append_quoted(out, c.raw);
    EXPECT_EQ(out, "{\"k\":\"" + c.written + "\"");
  }
}

// Written into a sink, the text comes in pieces of about kSinkPieceBytes, never whole, and joins
// to the text written at once: many small tokens, and strings longer than a piece with escapes on
// both sides of a cut.
TEST(WritePretty, InPiecesAsAtOnce) {
  constexpr std::size_t kPiece = TextWriter::kSinkPieceBytes;
  // The newline and the quote are neighbours at kPiece - 1 and kPiece, and a control byte sits at
  // 2 * kPiece, so escapes fall close to where a piece may end. The control byte grows from one
  // byte to six.
  std::string cut_at_escape(3 * kPiece + 7, 'x');
  cut_at_escape[kPiece - 1] = '\n';
  cut_at_escape[kPiece] = '"';
  cut_at_escape[2 * kPiece] = '\x01';
  Array rows;
  for (int row_idx = 0; row_idx < 5000; ++row_idx) {
    rows.push_back(Value(Object{{"n", Value(row_idx)}, {"text", Value("row " + std::to_string(row_idx))}}));
  }
  // The first value gives many small tokens, the second long strings. In the second, the 15 bytes
  // of pretty text up to the opening quote of the first string plus its kPiece - 3 bytes come to
  // kPiece + 12, so the output is just past one piece when that string closes.
  const Value cases[] = {
      Value(std::move(rows)),
      Value(Object{{"before", Value(std::string(kPiece - 3, 'b'))}, {"long", Value(cut_at_escape)}, {"z", Value(Array{})}}),
  };
  for (const Value& v : cases) {
    const std::string whole = to_json_pretty(v);
    SCOPED_TRACE(whole.size());
    std::string joined;
    std::size_t pieces = 0;
    std::size_t largest = 0;
    // The callback copies the piece while it runs, so the check does not depend on the piece
    // outliving the call.
    write_json_pretty(v, [&](std::string_view piece) {
      ++pieces;
      largest = std::max(largest, piece.size());
      joined += piece;
    });
    // Compared inside EXPECT_TRUE, a mismatch does not print two long texts; the trace gives the
    // length.
    EXPECT_TRUE(joined == whole);
    // These bounds rule out one big piece: the second value is longer than 4 * kPiece, so at least
    // 2 pieces must arrive, none above 2 * kPiece.
    EXPECT_GE(pieces, whole.size() / (2 * kPiece));
    EXPECT_LE(largest, 2 * kPiece);
  }
}

}  // namespace
}  // namespace qw::json
