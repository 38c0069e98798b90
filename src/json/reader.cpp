/*
 * Reads JSON text in one forward pass, with i_ counting the bytes consumed so far. A caller peeks
 * at the next byte, picks the parse method that fits it, and walks containers with next_key,
 * parse_key and object_colon, or with next_element, reading a value after each step and closing
 * with end_object or end_array. A method that fails stores the failure in error_ and signals it by
 * its result, which its callers pass on at once. Strings without escapes are slices of the input;
 * the others are built in the shared scratch_.
 */
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "json/string_stops.h"
#include "json/utf8.h"

namespace qw::json {

namespace {

namespace msg = messages;

// The character each one-letter escape stands for (0 for none: \u and every other byte).
struct OneLetterEscapes {
  char stands_for[256];
  constexpr OneLetterEscapes() : stands_for() {
    constexpr std::string_view letters = "\"\\/bfnrt";
    constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
    // The two literals pair up by index: n is letter 5 and the line feed is meaning 5, so a change
    // to one needs the same change in the other.
    for (std::size_t i = 0; i < letters.size(); ++i) stands_for[static_cast<unsigned char>(letters[i])] = meanings[i];
  }
};
constexpr OneLetterEscapes kEscapes;

// Takes an int so that the -1 of peek() at the end of the input counts as no digit, which ends the
// digit loops there.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Number::found() const {
  switch (kind) {
    case Kind::unsigned_integer: return msg::found_unsigned(u);
    case Kind::signed_integer: return msg::found_signed(i);
    case Kind::floating: return msg::found_float(f);
  }
  return {};
}

// The budget starts one above the limit because enter() decrements before it tests for zero: with
// 127 levels it starts at 128, the 127th open container leaves 1, and the 128th reaches 0 and
// fails.
Reader::Reader(std::string_view bytes, int max_nesting, Utf8Input input)
    : p_(reinterpret_cast<const unsigned char*>(bytes.data())),
      n_(bytes.size()),
      strings_are_utf8_(input == Utf8Input::checked || valid_utf8(bytes)),
      depth_budget_(max_nesting + 1) {}

int Reader::peek_ws() {
  while (i_ < n_) {
    unsigned char c = p_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++i_;
  }
  return -1;
}

bool Reader::fail_at(std::string_view message, std::size_t index) {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (p_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  error_.message.assign(message);
  error_.error_class = ErrorClass::syntax;
  error_.line = line;
  error_.column = index - start_of_line;
  return false;
}

bool Reader::fail_here(std::string_view message) { return fail_at(message, i_); }

bool Reader::fail_peek(std::string_view message) { return fail_at(message, i_ + 1 < n_ ? i_ + 1 : n_); }

bool Reader::fail_data(std::string message) {
  error_.message = std::move(message);
  error_.error_class = ErrorClass::data;
  error_.line = 0;
  error_.column = 0;
  return false;
}

bool Reader::fail_with(JsonError error) {
  error_ = std::move(error);
  return false;
}

// Leaves a positioned failure alone, so the first position given stands however often enclosing
// readers call this. The class is put back afterwards because fail_at() marks whatever it stores
// as syntax.
void Reader::fix_position() {
  if (error_.has_position()) return;
  JsonError kept = std::move(error_);
  fail_at(kept.message, i_);
  error_.error_class = kept.error_class;
}

bool Reader::enter() {
  if (--depth_budget_ == 0) return fail_peek(msg::kRecursionLimit);
  return true;
}

// Each byte is consumed before it is compared, so nulx fails on the x, while a text that ends
// after nul fails as ended input.
bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= n_) return fail_here(msg::kEofValue);
    if (p_[i_++] != static_cast<unsigned char>(expected)) return fail_here(msg::kExpectedIdent);
  }
  return true;
}

bool Reader::points_into_input(std::string_view s) const {
  auto* b = reinterpret_cast<const unsigned char*>(s.data());
  return b >= p_ && b <= p_ + n_;
}

// A bad digit fails at that digit, even when the input ends before the fourth.
bool Reader::decode_hex(std::uint16_t& out) {
  int value = 0;
  for (int k = 0; k < 4; ++k) {
    if (i_ >= n_) return fail_here(msg::kEofString);
    int h = hex_value(p_[i_++]);
    if (h < 0) return fail_here(msg::kInvalidEscape);
    // Each digit shifts the earlier ones by four bits: 00e9 gives 0, 0, 14 and then 14 * 16 + 9 =
    // 233.
    value = value * 16 + h;
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

std::size_t Reader::fail_escape(std::string_view message) {
  fail_here(message);
  return 0;
}

std::size_t Reader::parse_unicode_escape(char* out) {
  std::uint16_t n1 = 0;
  if (!decode_hex(n1)) return 0;
  // A trailing half counts only after a leading one, so it fails when it comes first. Below, a
  // value outside the surrogate range is already a whole code point.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_escape(msg::kLoneSurrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) return put_utf8(out, n1);
  // A leading surrogate: its trailing half must follow as another \u escape.
  for (unsigned char expected : {static_cast<unsigned char>('\\'), static_cast<unsigned char>('u')}) {
    if (i_ >= n_) return fail_escape(msg::kEofString);
    if (p_[i_++] != expected) return fail_escape(msg::kUnexpectedEndOfHex);
  }
  std::uint16_t n2 = 0;
  if (!decode_hex(n2)) return 0;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_escape(msg::kLoneSurrogate);
  // Each half carries ten bits and pairs count from 0x10000: d83d and de00 give 0x3D << 10 | 0x200
  // = 0xF600, and so 0x1F600.
  std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000;
  return put_utf8(out, cp);
}

std::size_t Reader::parse_escape(char* out) {
  if (i_ >= n_) return fail_escape(msg::kEofString);
  const unsigned char c = p_[i_++];
  if (const char stands_for = kEscapes.stands_for[c]; stands_for != 0) {
    *out = stands_for;
    return 1;
  }
  if (c == 'u') return parse_unicode_escape(out);
  return fail_escape(msg::kInvalidEscape);
}

// Resizing keeps the bytes already written but may move them, so pointers into scratch_ must be
// taken again afterwards. An empty buffer asked for 10 bytes gets 256, and one of 256 gets 512
// when asked for 257 but 1000 when asked for 1000.
void Reader::enlarge_scratch(std::size_t size) {
  scratch_.resize(std::max({size, 2 * scratch_.size(), std::size_t{256}}));
}

// Leaves i_ at the byte that ended the run, or at the end of the input, so that the caller can
// tell a quote, another escape and a failure apart.
std::size_t Reader::copy_plain_run(std::size_t written) {
  // Locals, since every store through a char pointer could otherwise change the members.
  const unsigned char* const p = p_;
  const std::size_t n = n_;
  std::size_t i = i_;
#if defined(__SSE2__)
  // Each block is stored whole and only its plain bytes counted: what follows them is written over.
  // Room is made for eight blocks at a time, so that the loop seldom asks for it.
  constexpr std::size_t kBlocks = 8;
  // Only whole blocks of 16 are loaded, so no read passes the end of the input.
  while (i + 16 <= n) {
    grow_scratch(written + kBlocks * 16);
    char* const target = scratch_.data();
    for (std::size_t block = 0; block < kBlocks && i + 16 <= n; ++block) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + written), bytes);
      const unsigned stops = string_stops_in(bytes);
      if (stops != 0) {
        // The lowest set bit marks the first stop: a mask of 0b1000 means three plain bytes.
        const auto plain = static_cast<std::size_t>(__builtin_ctz(stops));
        i_ = i + plain;
        return written + plain;
      }
      i += 16;
      written += 16;
    }
  }
#endif
  // Takes what the vector loop left, fewer than 16 bytes, or the whole run where that loop is not
  // compiled in.
  const std::size_t end = plain_string_end(p, i, n);
  grow_scratch(written + (end - i));
  std::memcpy(scratch_.data() + written, p + i, end - i);
  i_ = end;
  return written + (end - i);
}

bool Reader::fail_at_string_stop() {
  if (i_ == n_) return fail_here(msg::kEofString);
  // Counting the control byte as consumed places the failure on it.
  ++i_;
  return fail_here(msg::kControlCharacter);
}

bool Reader::take_string(std::string_view s, std::string_view& out) {
  // A quote never falls inside a multi-byte sequence, so each string of well-formed input is
  // well-formed; and escapes only add whole characters, so the string's own bytes decide.
  if (!strings_are_utf8_ && !valid_utf8(s)) return fail_here(msg::kInvalidUnicode);
  out = s;
  return true;
}

// A string without escapes becomes a view of the input and nothing is copied. At the first
// backslash the bytes so far go to scratch_, and the loop then alternates one escape with one
// plain run, which is empty when escapes follow each other. For a\nb the written count goes 1, 2,
// 3.
bool Reader::parse_string(std::string_view& out) {
  const std::size_t start = i_;
  i_ = plain_string_end(p_, i_, n_);
  if (i_ < n_ && p_[i_] == '"') {
    ++i_;
    // i_ is already past the closing quote, hence the 1: abc starting at index 1 leaves i_ at 5,
    // and 5 - 1 - 1 = 3 bytes.
    return take_string(std::string_view(reinterpret_cast<const char*>(p_ + start), i_ - 1 - start), out);
  }
  if (i_ == n_ || p_[i_] != '\\') return fail_at_string_stop();
  // Escaped: the string is copied into the scratch buffer with its escapes resolved.
  std::size_t written = i_ - start;
  grow_scratch(written);
  std::memcpy(scratch_.data(), p_ + start, written);
  for (;;) {
    ++i_;  // the backslash
    // No UTF-8 sequence is longer than four bytes, so parse_escape can write straight into the
    // buffer.
    grow_scratch(written + 4);
    // The common one-letter escapes at once; parse_escape for the rest and for the failures.
    if (const char stands_for = i_ < n_ ? kEscapes.stands_for[p_[i_]] : 0; stands_for != 0) {
      scratch_[written++] = stands_for;
      ++i_;
    } else {
      const std::size_t resolved = parse_escape(scratch_.data() + written);
      if (resolved == 0) return false;
      written += resolved;
    }
    written = copy_plain_run(written);
    if (i_ < n_ && p_[i_] == '"') {
      ++i_;
      return take_string(std::string_view(scratch_.data(), written), out);
    }
    if (i_ == n_ || p_[i_] != '\\') return fail_at_string_stop();
  }
}

// Needs a byte at i_, which is read without a bounds check. Integers are accumulated on the way; a
// fraction, an exponent or an overflow only sets floating, and the text is then read again from
// start as a double.
bool Reader::parse_number(Number& out) {
  std::size_t start = i_;
  bool positive = true;
  if (p_[i_] == '-') {
    ++i_;
    positive = false;
  }
  if (i_ >= n_) return fail_here(msg::kEofValue);
  unsigned char first = p_[i_++];
  std::uint64_t significand = 0;
  bool floating = false;
  if (first == '0') {
    if (is_digit(peek())) return fail_peek(msg::kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    while (is_digit(peek())) {
      std::uint64_t digit = p_[i_] - '0';
      // Tested before multiplying, since the product could wrap: after 1844674407370955161 a digit
      // 5 still fits and gives UINT64_MAX, while a 6 switches to floating. From then on digits are
      // only stepped over.
      if (!floating && significand > (UINT64_MAX - digit) / 10) floating = true;
      if (!floating) significand = significand * 10 + digit;
      ++i_;
    }
  } else {
    return fail_here(msg::kInvalidNumber);
  }
  if (peek() == '.') {
    ++i_;
    floating = true;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      ++i_;
      ++digits;
    }
    // A point needs a digit after it: 1.x is an invalid number, while a text that stops after the
    // point has ended too early.
    if (digits == 0) return fail_peek(i_ < n_ ? msg::kInvalidNumber : msg::kEofValue);
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    floating = true;
    if (peek() == '+' || peek() == '-') ++i_;
    if (i_ >= n_) return fail_here(msg::kEofValue);
    if (!is_digit(p_[i_++])) return fail_here(msg::kInvalidNumber);
    while (is_digit(peek())) ++i_;
  }
  if (!floating) {
    if (positive) {
      out.kind = Number::Kind::unsigned_integer;
      out.u = significand;
      return true;
    }
    // Zero is left out so that -0 keeps its sign as a double, and 2^63 is let in because the
    // lowest signed value has that magnitude. The unsigned subtraction wraps: 5 becomes 2^64 - 5,
    // which the cast turns into -5.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = Number::Kind::signed_integer;
      out.i = static_cast<std::int64_t>(0 - significand);
      return true;
    }
  }
  // Every other number is a double, read with correct rounding.
  const char* b = reinterpret_cast<const char*>(p_ + start);
  const char* e = reinterpret_cast<const char*>(p_ + i_);
  double d = 0;
  auto res = std::from_chars(b, e, d);
  // from_chars leaves d unchanged here and does not tell too large from too small. strtod does,
  // but needs a terminated copy: 1e400 gives HUGE_VAL, which is refused below, and 1e-400 gives
  // zero.
  if (res.ec == std::errc::result_out_of_range) {
    std::string copy(b, e);
    d = std::strtod(copy.c_str(), nullptr);  // tiny values become zero or subnormal
  }
  if (d == HUGE_VAL || d == -HUGE_VAL) return fail_here(msg::kNumberOutOfRange);
  out.kind = Number::Kind::floating;
  out.f = d;
  return true;
}

bool Reader::skip_escape() {
  if (i_ >= n_) return fail_here(msg::kEofString);
  unsigned char c = p_[i_++];
  switch (c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u': {
      std::uint16_t ignored = 0;
      return decode_hex(ignored);
    }
    default:
      return fail_here(msg::kInvalidEscape);
  }
}

bool Reader::skip_string() {
  for (;;) {
    i_ = plain_string_end(p_, i_, n_);
    if (i_ == n_) return fail_here(msg::kEofString);
    unsigned char c = p_[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (!skip_escape()) return false;
      continue;
    }
    return fail_here(msg::kControlCharacter);
  }
}

// Checks the grammar without working out a value, so 1e999 is skipped although parse_number fails
// on it as out of range.
bool Reader::skip_number() {
  if (p_[i_] == '-') ++i_;
  // At the end of the input c becomes 0, which is no digit and so falls to the failure.
  int c = i_ < n_ ? p_[i_++] : 0;
  if (c == '0') {
    if (is_digit(peek())) return fail_peek(msg::kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) ++i_;
  } else {
    return fail_here(msg::kInvalidNumber);
  }
  if (peek() == '.') {
    ++i_;
    std::size_t digits = 0;
    while (is_digit(peek())) {
      ++i_;
      ++digits;
    }
    if (digits == 0) return fail_peek(msg::kInvalidNumber);
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    int d = i_ < n_ ? p_[i_++] : 0;
    if (!is_digit(d)) return fail_here(msg::kInvalidNumber);
    while (is_digit(peek())) ++i_;
  }
  return true;
}

// Each round of the outer loop takes one scalar or opening bracket, then moves past closing
// brackets, a comma and a key to the next value. In [1,{"a":2}] the { puts the [ on stack; after
// the 2 the inner loop takes the }, brings the [ back, takes the ] and returns because stack is
// empty.
bool Reader::skip_value() {
  // One byte per open container beyond the innermost: the input bounds its size.
  std::string stack;
  // The opening bracket of the container that the next value belongs to, or 0 before the outermost
  // value.
  int enclosing = 0;
  for (;;) {
    int c = peek_ws();
    if (c < 0) return fail_peek(msg::kEofValue);
    int frame = 0;
    switch (c) {
      case 'n': ++i_; if (!parse_ident("ull")) return false; break;
      case 't': ++i_; if (!parse_ident("rue")) return false; break;
      case 'f': ++i_; if (!parse_ident("alse")) return false; break;
      case '"': ++i_; if (!skip_string()) return false; break;
      case '[':
      case '{':
        if (enclosing != 0) stack.push_back(static_cast<char>(enclosing));
        enclosing = 0;
        ++i_;
        frame = c;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (!skip_number()) return false;
          break;
        }
        return fail_peek(msg::kExpectedValue);
    }
    // False right after an opening bracket, where a comma may not come yet; true once a value
    // inside frame is complete.
    bool accept_comma;
    if (frame != 0) {
      accept_comma = false;
    } else if (enclosing != 0) {
      frame = enclosing;
      enclosing = 0;
      accept_comma = true;
    } else if (!stack.empty()) {
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    } else {
      return true;
    }
    for (;;) {
      int d = peek_ws();
      // The loop does not look for a closing bracket after a comma, so [1,] fails with "expected
      // value" and {"a":1,} with "key must be a string", not with "trailing comma".
      if (d == ',' && accept_comma) {
        ++i_;
        break;
      }
      bool closes = (d == ']' && frame == '[') || (d == '}' && frame == '{');
      if (!closes) {
        if (d < 0) return fail_peek(frame == '[' ? msg::kEofList : msg::kEofObject);
        if (accept_comma) {
          return fail_peek(frame == '[' ? msg::kExpectedListCommaOrEnd : msg::kExpectedObjectCommaOrEnd);
        }
        break;
      }
      ++i_;
      // An empty stack means that the outermost container has closed. Otherwise the closed one was
      // itself a value of the container below, so a comma may follow.
      if (stack.empty()) return true;
      frame = stack.back();
      stack.pop_back();
      accept_comma = true;
    }
    if (frame == '{') {
      int d = peek_ws();
      if (d != '"') return fail_peek(d < 0 ? msg::kEofObject : msg::kKeyMustBeString);
      ++i_;
      if (!skip_string()) return false;
      d = peek_ws();
      if (d != ':') return fail_peek(d < 0 ? msg::kEofObject : msg::kExpectedColon);
      ++i_;
    }
    if (enclosing != 0) stack.push_back(static_cast<char>(enclosing));
    enclosing = frame;
  }
}

// Uses peek(), so whitespace must be skipped before the call. A malformed scalar reports its own
// syntax failure instead of the wrong type.
bool Reader::invalid_type_peek(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case 'n':
      ++i_;
      if (!parse_ident("ull")) return false;
      found = msg::found_null();
      break;
    case 't':
      ++i_;
      if (!parse_ident("rue")) return false;
      found = msg::found_bool(true);
      break;
    case 'f':
      ++i_;
      if (!parse_ident("alse")) return false;
      found = msg::found_bool(false);
      break;
    case '"': {
      ++i_;
      std::string_view s;
      if (!parse_string(s)) return false;
      found = msg::found_string(s);
      break;
    }
    case '[': found = msg::found_sequence(); break;
    case '{': found = msg::found_map(); break;
    default: {
      if (c == '-' || is_digit(c)) {
        Number num;
        if (!parse_number(num)) return false;
        found = num.found();
        break;
      }
      return fail_peek(msg::kExpectedValue);
    }
  }
  fail_data(msg::invalid_type(found, expected));
  fix_position();
  return false;
}

// The caller sets first to true for each object; it is cleared here at the first byte that is not
// a closing brace. A comma counts as a separator only after that, so {,  fails with "key must be a
// string", while a brace after a later comma is a trailing comma.
Reader::Next Reader::next_key(bool& first) {
  int c = peek_ws();
  if (c == '}') return Next::end;
  if (c == ',' && !first) {
    ++i_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) {
      fail_peek(msg::kExpectedObjectCommaOrEnd);
      return Next::fail;
    }
    first = false;
  } else {
    fail_peek(msg::kEofObject);
    return Next::fail;
  }
  if (c == '"') return Next::item;
  if (c == '}') {
    fail_peek(msg::kTrailingComma);
  } else if (c >= 0) {
    fail_peek(msg::kKeyMustBeString);
  } else {
    fail_peek(msg::kEofValue);
  }
  return Next::fail;
}

// Skips the quote unchecked, so next_key must have returned item just before.
bool Reader::parse_key(std::string_view& key) {
  ++i_;
  return parse_string(key);
}

bool Reader::object_colon() {
  int c = peek_ws();
  if (c == ':') {
    ++i_;
    return true;
  }
  return fail_peek(c < 0 ? msg::kEofObject : msg::kExpectedColon);
}

// Any byte but ] counts as the start of a value, so [, gives item at the comma and leaves it to
// whatever reads the value.
Reader::Next Reader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return Next::end;
  if (c == ',' && !first) {
    ++i_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) {
      fail_peek(msg::kExpectedListCommaOrEnd);
      return Next::fail;
    }
    first = false;
  } else {
    fail_peek(msg::kEofList);
    return Next::fail;
  }
  if (c == ']') {
    fail_peek(msg::kTrailingComma);
    return Next::fail;
  }
  if (c < 0) {
    fail_peek(msg::kEofValue);
    return Next::fail;
  }
  return Next::item;
}

bool Reader::end_object(bool ok) {
  int c = peek_ws();
  if (c == '}') {
    ++i_;
    return ok;
  }
  // Returning here keeps the failure already stored, which the calls below would replace.
  if (!ok) return false;
  if (c == ',') return fail_peek(msg::kTrailingComma);
  return fail_peek(c < 0 ? msg::kEofObject : msg::kTrailingCharacters);
}

bool Reader::end_array(bool ok) {
  int c = peek_ws();
  if (c == ']') {
    ++i_;
    return ok;
  }
  if (c == ',') {
    // The comma is consumed to see what follows it: after two elements have been read, [1,2,]
    // fails as a trailing comma and [1,2,3] as trailing characters.
    ++i_;
    int d = peek_ws();
    if (!ok) return false;
    return fail_peek(d == ']' ? msg::kTrailingComma : msg::kTrailingCharacters);
  }
  if (!ok) return false;
  return fail_peek(c < 0 ? msg::kEofList : msg::kTrailingCharacters);
}

bool Reader::finish() {
  if (peek_ws() >= 0) return fail_peek(msg::kTrailingCharacters);
  return true;
}

}  // namespace qw::json
