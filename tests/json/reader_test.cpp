#include "json/reader.h"

#include <string>

#include <gtest/gtest.h>

#include "json/convert.h"
#include "test_records.h"

namespace qw::json {
namespace {

std::string answer(const std::expected<Value, JsonError>& read) {
  if (!read) return "ERR " + read.error().text();
  return "OK " + to_json_text(*read);
}

// A string with escapes is copied sixteen bytes at a time into room that grows as it fills: what
// it stands for must come out whole wherever the escape falls in those blocks, however long the
// plain runs around it, and past every growth of the room.
TEST(ReadStrings, EscapesAtEveryOffsetAndRunLength) {
  struct Escape {
    std::string_view written, stands_for;
  };
  const Escape kEscapes[] = {
      {"\\n", "\n"}, {"\\\"", "\""}, {"\\u00e9", "\xC3\xA9"}, {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"}, {"\\/", "/"}};
  const std::size_t kTails[] = {0, 1, 15, 16, 17, 31, 127, 128, 129, 255, 256, 257, 1000};
  for (const Escape& escape : kEscapes) {
    for (std::size_t head = 0; head <= 33; ++head) {
      for (std::size_t tail : kTails) {
        SCOPED_TRACE(std::string(escape.written) + " after " + std::to_string(head) + " before " + std::to_string(tail));
        const std::string plain_head(head, 'h'), plain_tail(tail, 't');
        auto read = value_from_json_text("\"" + plain_head + std::string(escape.written) + plain_tail + "\"");
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->as_string(), plain_head + std::string(escape.stands_for) + plain_tail);
      }
    }
  }
  // Many escapes in one string, which outgrows the room many times.
  std::string text = "\"", want;
  for (std::size_t run = 0; run < 400; ++run) {
    text += std::string(run % 37, 'a') + "\\t\\u4e2d";
    want += std::string(run % 37, 'a') + "\t\xE4\xB8\xAD";
  }
  auto read = value_from_json_text(text + "\"");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->as_string(), want);
}

// After an escape the copy stops at a control character or at the end of the input wherever they
// fall, and fails there.
TEST(ReadStrings, FailuresAfterAnEscapeAtEveryOffset) {
  for (std::size_t tail = 0; tail <= 300; ++tail) {
    SCOPED_TRACE(tail);
    const std::string head = "\"ab\\n" + std::string(tail, 'z');
    auto control = value_from_json_text(head + "\x1F" + "\"");
    ASSERT_FALSE(control);
    EXPECT_EQ(control.error().text(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(head.size() + 1));
    auto cut = value_from_json_text(head);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(), "EOF while parsing a string at line 1 column " + std::to_string(head.size()));
  }
}

// Well-formed input is checked once as a whole; where that fails, each string is checked as it is
// read, so the failure falls on the string that holds the fault, after the failures that come
// before it in the text, and a skipped value's strings are not checked. The same holds for short
// inputs and for long ones (a line of spaces before the value moves it to line 2, same column).
TEST(ReadStrings, MalformedUtf8FailsAtItsString) {
  struct Case {
    std::string input, want;  // want: the answer after "OK " or the message before " at line"
    std::size_t column = 0;
  };
  const Case kCases[] = {
      {"[\"ok\",\"\xC0\xAF\"]", "invalid unicode code point", 10},
      {"[\"\xE4\xB8\xAD\",\"\xE4\xB8\"]", "invalid unicode code point", 11},
      {"{\"\xFF\":1}", "invalid unicode code point", 4},
      {"\"\\n\xED\xA0\x80\"", "invalid unicode code point", 7},
      {"\"\xFF\\q\"", "invalid escape", 4},
      {"[\"\xFF", "EOF while parsing a string", 0},
      {"[\"\xFF\",", "invalid unicode code point", 4},
      {"[\"\xE4\xB8\xAD\",\xE4]", "expected value", 8},
  };
  for (const Case& c : kCases) {
    for (const std::string& before : {std::string(), std::string(80, ' ') + "\n"}) {
      SCOPED_TRACE(::testing::PrintToString(before + c.input));
      const std::string line = before.empty() ? "1" : "2";
      const std::size_t column = c.column == 0 ? c.input.size() : c.column;
      EXPECT_EQ(answer(value_from_json_text(before + c.input)),
                "ERR " + c.want + " at line " + line + " column " + std::to_string(column));
    }
  }
  auto skipped = from_json_text<testing::NameInput>(std::string(80, ' ') + "{\"x\":\"\xFF\",\"name\":\"n\"}");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->name, "n");
}

}  // namespace
}  // namespace qw::json
