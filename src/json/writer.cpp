/*
 * Turns JSON values into text, compact or indented. The value walk calls the writer's begin, key,
 * scalar and end methods, which append to one output buffer and, when a sink is set, hand that
 * buffer over whenever it has grown to a full piece. Separators come from three shared fields:
 * depth_, first_ (nothing written yet in the open container) and after_key_ (a key awaits its
 * value). Callers must therefore pair each begin with its end and follow each key with one value.
 * Strings are copied in plain runs between the bytes that need escaping, and floats get their own
 * layout.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "json/string_stops.h"

namespace qw::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0 for bytes written as they are, else the letter after the backslash ('u' for \u00XX).
constexpr unsigned char escape_letter(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    // Bytes from 0x80 up give 0 as well, so UTF-8 text passes through unchanged.
    default: return c < 0x20 ? 'u' : 0;
  }
}

struct EscapeTable {
  unsigned char letter[256];
  constexpr EscapeTable() : letter() {
    for (int c = 0; c < 256; ++c) letter[c] = escape_letter(static_cast<unsigned char>(c));
  }
};
constexpr EscapeTable kEscapes;

constexpr std::size_t kLongText = 4096;

// The characters of `s` from `i` on, escaped; `i` is the first that needs it, or the end.
void append_escaped(std::string& out, std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t run = 0;
  // Bytes before `run` are already written and p[i] is a byte to escape. If i starts at n, the
  // loop is skipped and the append below copies the whole text.
  for (; i != n; i = plain_string_end(p, run, n)) {
    const unsigned char c = p[i];
    const unsigned char letter = kEscapes.letter[c];
    out.append(s.data() + run, i - run);
    out.push_back('\\');
    out.push_back(static_cast<char>(letter));
    if (letter == 'u') {
      out.append("00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
    run = i + 1;
  }
  out.append(s.data() + run, n - run);
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  // Room for a long text, both quotes and a little of what follows at once (a state's Base64
  // update): the buffer would else be copied once more when the closing quote or the next few
  // members outgrow it.
  if (s.size() > kLongText) out.reserve(out.size() + s.size() + kLongText);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = plain_string_end(p, 0, n);
  if (i == n && n <= kLongText) {
    // Nearly every key and value: the text and its quotes in one step (the room it takes is
    // filled twice, which only a long text would feel).
    const std::size_t at = out.size();
    out.resize(at + n + 2);
    char* to = out.data() + at;
    to[0] = '"';
    std::memcpy(to + 1, s.data(), n);
    to[n + 1] = '"';
    return;
  }
  out.push_back('"');
  append_escaped(out, s, i);
  out.push_back('"');
}

// REQUIRES: a finite `d`, because the digits are split at the 'e' that infinity and NaN lack.
// TextWriter::floating writes those as null before it gets here.
void append_float(std::string& out, double d) {
  if (d == 0) {
    // -0.0 also compares equal to 0, so the sign has to be read from its bit.
    out.append(std::signbit(d) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits, laid out by hand: to_chars' own choice between the two
  // notations differs from ours.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // from_chars refuses a leading '+', so that is stepped over; it reads a '-' itself.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
  char digits[32];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  if (negative) out.push_back('-');
  // Plain notation covers exponents -5 to 15: 1e15 is written 1000000000000000.0 and 1e16 stays
  // 1e16, while 0.00001 is plain and 0.000001 becomes 1e-6.
  if (exponent >= -5 && exponent < 16) {
    if (exponent < 0) {
      out.append("0.");
      // 0.00123 has digits 123 and exponent -3, so two zeros go between the point and the digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    } else {
      std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
      // 100 has the digit 1 and exponent 2: three integer digits, so two zeros are added, then
      // ".0" to keep it a float. 123.45 has five digits and is cut after the third.
      if (n <= int_digits) {
        out.append(digits, n);
        out.append(int_digits - n, '0');
        out.append(".0");
      } else {
        out.append(digits, int_digits);
        out.push_back('.');
        out.append(digits + int_digits, n - int_digits);
      }
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  char exp_buf[8];
  // Written afresh as a plain integer, the exponent loses the '+' and the zero padding of
  // to_chars' scientific form: 1e-07 becomes 1e-7.
  auto exp_res = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exponent);
  out.append(exp_buf, exp_res.ptr);
}

std::string format_float(double d) {
  std::string s;
  append_float(s, d);
  return s;
}

void TextWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

// Without a sink the buffer simply grows. With one, a remainder shorter than a piece stays in
// out_, the end of the text included.
void TextWriter::hand_over_full_piece() {
  if (sink_ == nullptr || out_.size() < kSinkPieceBytes) return;
  (*sink_)(out_);
  // The buffer is emptied as soon as the sink returns, so the sink must be done with the bytes by
  // then.
  out_.clear();
}

void TextWriter::long_string_in_pieces(std::string_view s) {
  // Escaping goes byte by byte, so the string may be cut anywhere.
  out_.push_back('"');
  while (!s.empty()) {
    const std::string_view piece = s.substr(0, kSinkPieceBytes);
    // The start index counts from the piece, not from the whole string. Escaping can make a piece
    // up to six times longer, so it is handed over right after.
    append_escaped(out_, piece, plain_string_end(reinterpret_cast<const unsigned char*>(piece.data()), 0, piece.size()));
    hand_over_full_piece();
    s.remove_prefix(piece.size());
  }
  out_.push_back('"');
}

// Runs ahead of each value, scalar or container, and writes the separator it needs. After a key
// there is none to write, as key() has already placed the comma and the indent; a value at depth 0
// has no neighbours.
void TextWriter::before_value() {
  hand_over_full_piece();
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) out_.push_back(',');
  first_ = false;
  if (pretty_) newline_indent();
}

void TextWriter::begin_object() {
  before_value();
  out_.push_back('{');
  ++depth_;
  first_ = true;
}

// Must be called inside an open object. It writes the comma itself and sets after_key_, which
// keeps before_value from putting another between the colon and the value.
void TextWriter::key(std::string_view k) {
  hand_over_full_piece();
  if (!first_) out_.push_back(',');
  first_ = false;
  if (pretty_) newline_indent();
  append_quoted(out_, k);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void TextWriter::end_object() {
  --depth_;
  // The depth is lowered first so that the closing brace lines up with the line that opened it. An
  // empty object skips the line break and stays {}.
  if (pretty_ && !first_) newline_indent();
  out_.push_back('}');
  // One flag serves all levels, so closing must reset it: the container just closed is itself a
  // member of the one around it. In [[],1] this is what puts the comma before the 1.
  first_ = false;
}

void TextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  ++depth_;
  first_ = true;
}

void TextWriter::end_array() {
  --depth_;
  if (pretty_ && !first_) newline_indent();
  out_.push_back(']');
  first_ = false;
}

void TextWriter::null() {
  before_value();
  out_.append("null");
}

void TextWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void TextWriter::integer(std::int64_t i) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, res.ptr);
}

void TextWriter::unsigned_integer(std::uint64_t u) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, res.ptr);
}

void TextWriter::floating(double d) {
  // JSON has no form for NaN or infinity. This test comes before before_value() because null()
  // calls that itself, and a second call would write a second comma.
  if (!std::isfinite(d)) {
    null();
    return;
  }
  before_value();
  append_float(out_, d);
}

void TextWriter::string(std::string_view s) {
  before_value();
  // Cutting the string up pays only with a sink, where it keeps the buffer from holding the whole
  // text at once.
  if (sink_ != nullptr && s.size() > kSinkPieceBytes) {
    long_string_in_pieces(s);
    return;
  }
  append_quoted(out_, s);
}

// Calls itself once per level of nesting, so stack use grows with the depth of the value. Members
// come out in ascending key order, the order Object keeps them in.
void TextWriter::value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::null: null(); return;
    case ValueKind::boolean: boolean(v.as_bool()); return;
    case ValueKind::unsigned_integer: unsigned_integer(v.as_unsigned()); return;
    case ValueKind::signed_integer: integer(v.as_signed()); return;
    case ValueKind::floating: floating(v.as_double()); return;
    case ValueKind::string: string(v.as_string()); return;
    case ValueKind::array:
      begin_array();
      for (const Value& element : v.as_array()) value(element);
      end_array();
      return;
    case ValueKind::object:
      begin_object();
      for (const auto& [k, member] : v.as_object()) {
        key(k);
        value(member);
      }
      end_object();
      return;
  }
}

std::string to_json_text(const Value& v) {
  std::string out;
  out.reserve(128);
  TextWriter(out, Layout::compact).value(v);
  return out;
}

std::string to_json_pretty(const Value& v) {
  std::string out;
  out.reserve(128);
  // The text ends with its last bracket or scalar, without a final newline. An object holding a =
  // 1 takes three lines, the middle one indented by two spaces.
  TextWriter(out, Layout::pretty).value(v);
  return out;
}

}  // namespace qw::json
