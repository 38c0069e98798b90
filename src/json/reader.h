#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/error.h"

namespace qw::json {

// A number as the text wrote it: unsigned (a non-negative integer literal within 64 bits), signed
// (a negative one within the signed range) or floating (everything else, "-0" included).
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  // As "invalid type" and "invalid value" describe it: integer `5`, floating point `1.0`.
  std::string found() const;
};

// Arrays and objects that may be open at once in JSON text from outside: request bodies, the
// model's output, uploaded files.
inline constexpr int kInputNesting = 127;
// The same for text the system wrote itself and reads back: stored payloads and workspace
// archives. They wrap a value that a request carried in more levels than the request did (a
// document's metadata sits six levels deeper in an archive's canvas proposal than in its request
// body, a discussion document's metadata wraps the model's usage once more), so they get room
// for that: whatever a request was allowed to bring reads back and restores.
inline constexpr int kStoredNesting = kInputNesting + 16;

// What the caller knows of the UTF-8 of the bytes it hands over: a text checked as a whole
// before (a database text column is checked when it is read) need not be checked again.
enum class Utf8Input { unchecked, checked };

// A forward pull reader over JSON bytes. It keeps the position, the nesting budget (`max_nesting`
// arrays and objects open at once) and the first failure, with the message, class and byte
// position of each failure placed the way the record readers expect them. Every operation that
// can fail returns false after storing the failure; the caller stops reading and returns false in
// turn.
class Reader {
 public:
  // Unless the caller has checked them, checks at once that the bytes are well-formed UTF-8 as a
  // whole (one vector pass). Then so is every string in them, and no string is checked again;
  // otherwise each string is checked as it is read, which places the failure at the string that
  // holds the fault.
  explicit Reader(std::string_view bytes, int max_nesting = kInputNesting, Utf8Input input = Utf8Input::unchecked);

  // Skips whitespace; returns the next byte, or -1 at the end of the input.
  int peek_ws();
  int peek() const { return i_ < n_ ? p_[i_] : -1; }
  void eat() { ++i_; }
  std::size_t index() const { return i_; }

  // Syntax failure positioned at the last byte consumed.
  bool fail_here(std::string_view message);
  // Syntax failure positioned at the next byte (the last byte at the end of the input).
  bool fail_peek(std::string_view message);
  // Data failure without a position; fix_position() gives it the reader's position later.
  bool fail_data(std::string message);
  // A failure made outside the text (in buffered content) taken over by this reader.
  bool fail_with(JsonError error);
  // Gives a failure that has no position yet the position of the last byte consumed.
  void fix_position();
  const JsonError& error() const { return error_; }
  JsonError take_error() { return std::move(error_); }

  // At a peeked "[" or "{": spends one level of the nesting budget or fails.
  bool enter();
  void leave() { ++depth_budget_; }

  // After the first letter of null, true or false: the rest must follow.
  bool parse_ident(std::string_view rest);
  // After the opening quote: the string up to its closing quote, escapes resolved and UTF-8
  // checked. The view points into the input or into a scratch buffer that the next string read
  // overwrites.
  bool parse_string(std::string_view& out);
  bool points_into_input(std::string_view s) const;
  // At "-" or a digit.
  bool parse_number(Number& out);
  // Reads one value to its end and drops it, without recursion and without the nesting budget;
  // its strings are not checked for UTF-8 or surrogates.
  bool skip_value();
  // A value of the wrong kind is next: consumes a scalar and fails with "invalid type" naming it
  // (positioned after it), or before an array or object; anything else fails as syntax.
  bool invalid_type_peek(std::string_view expected);

  enum class Next { item, end, fail };
  // Inside an object: item when a key's quote is next (not eaten), end at "}" (not eaten).
  Next next_key(bool& first);
  // Eats the quote and reads the key.
  bool parse_key(std::string_view& key);
  bool object_colon();
  // Inside an array: item when a value starts next, end at "]" (not eaten).
  Next next_element(bool& first);
  // After the members of an object or the elements of an array. On success the closing bracket
  // must come; after a failure it is consumed when it comes next (and for an array a "," and the
  // whitespace after it), so that a failure without a position is placed after it.
  bool end_object(bool ok);
  bool end_array(bool ok);
  // After the value: only whitespace may follow.
  bool finish();

 private:
  bool fail_at(std::string_view message, std::size_t index);
  // After a backslash: writes what the escape stands for at `out` (at most four bytes) and gives
  // its length, or 0 after storing the failure.
  std::size_t parse_escape(char* out);
  std::size_t parse_unicode_escape(char* out);
  // Stores a syntax failure at the last byte consumed and gives 0.
  std::size_t fail_escape(std::string_view message);
  bool decode_hex(std::uint16_t& out);
  // Makes scratch_ hold at least `size` bytes, growing it geometrically.
  void grow_scratch(std::size_t size) {
    if (scratch_.size() < size) enlarge_scratch(size);
  }
  void enlarge_scratch(std::size_t size);
  // Copies the plain string bytes from the position on into scratch_ after its first `written`
  // bytes, up to the next quote, backslash or control byte (or the end), and gives the new count.
  std::size_t copy_plain_run(std::size_t written);
  // At the byte that ended a string's plain run, neither a quote nor a backslash: fails.
  bool fail_at_string_stop();
  // A string read to its closing quote: checks its UTF-8 unless the input was checked whole.
  bool take_string(std::string_view s, std::string_view& out);
  bool skip_string();
  bool skip_escape();
  bool skip_number();

  const unsigned char* p_;
  std::size_t n_;
  bool strings_are_utf8_;  // the input as a whole is well-formed UTF-8
  std::size_t i_ = 0;
  int depth_budget_;
  std::string scratch_;  // an escaped string's resolved bytes; its size is the room it offers
  JsonError error_;
};

}  // namespace qw::json
