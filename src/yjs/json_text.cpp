/*
 * Turns plain values into JSON text and reads JSON text back into them. Writing recurses over the
 * value's kinds and appends everything to one string, with numbers and strings handled by their
 * own helpers. Reading is a recursive descent over a single view: each method starts at the shared
 * position, moves it past what it consumed and reports trouble through a shared error. The first
 * error also moves the position to the end of the text, so the nested calls unwind without
 * checking one another's results, and the top level looks at the error before it hands out a
 * value.
 */
#include "yjs/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "yjs/byte_codec.h"
#include "yjs/error.h"

namespace qw::yjs {
namespace detail {

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    // Bytes of multi-byte UTF-8 characters are negative where char is signed. Compared unsigned,
    // they stay above 0x20 and are copied through unchanged instead of being escaped as control
    // characters.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// JavaScript's Number::toString for finite numbers, built on the shortest round-trip digits.
void append_js_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Negative zero compares equal to 0 too, so it is written without its sign, as JavaScript does.
  if (d == 0) {
    out += '0';
    return;
  }
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back to the same double, so
  // 1234.5 becomes 1.2345e+03 and 100 becomes 1e+02.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars accepts a leading minus but no plus, so a plus is stepped over first.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
  // k counts the digits and n is where the decimal point falls among them. 1234.5 has k = 5 and n
  // = 4, giving 1234 then .5; 100 has k = 1 and n = 3, so two zeros are appended. 0.000001 has n =
  // -5 and is still written out, while 1e-7 has n = -6 and 1e21 has n = 22, and both take the
  // exponent form.
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;
  if (negative) out += '-';
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
}

void append_json(std::string& out, const Any& value, int depth) {
  switch (value.kind()) {
    case Any::Kind::undefined:
    case Any::Kind::null:
      out += "null";
      break;
    case Any::Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      break;
    case Any::Kind::integer:
      out += std::to_string(value.as_integer());
      break;
    case Any::Kind::floating:
      append_js_number(out, value.as_float().value);
      break;
    case Any::Kind::bigint:
      out += std::to_string(value.as_bigint());
      break;
    case Any::Kind::string:
      append_json_string(out, value.as_string());
      break;
    // The bytes 7 and 255 come out as {"0":7,"1":255}, and no bytes as {}.
    case Any::Kind::bytes: {
      out += '{';
      const auto& bytes = value.as_bytes();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        out += '"' + std::to_string(i) + "\":" + std::to_string(bytes[i]);
      }
      out += '}';
      break;
    }
    case Any::Kind::array: {
      out += '[';
      bool first = true;
      for (const Any& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        append_json(out, item, depth + 1);
      }
      out += ']';
      break;
    }
    case Any::Kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.as_object()) {
        // Skipped before the comma is written, so a left-out entry leaves no stray separator, even
        // when it comes first.
        if (item.is_undefined()) continue;
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json(out, item, depth + 1);
      }
      out += '}';
      break;
    }
  }
}

namespace {

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  std::expected<Any, std::string> parse() {
    skip_space();
    Any v = value(0);
    // Checked before the test for trailing text: a failure leaves the position at the end, where
    // that test would pass.
    if (!error_.empty()) return std::unexpected(error_);
    skip_space();
    if (pos_ != s_.size()) return std::unexpected(std::string("unexpected text after JSON value"));
    return v;
  }

 private:
  // Keeps the first message, since callers that unwind afterwards often fail again on the
  // exhausted text. An empty error_ means success, so a message must not be empty.
  void fail(const char* message) {
    if (error_.empty()) error_ = message;
    pos_ = s_.size();
  }
  bool at_end() const { return pos_ >= s_.size(); }
  // The '\0' given at the end matches nothing in the grammar, so callers need no separate end
  // check before comparing.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }
  void skip_space() {
    while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Any value(int depth) {
    // The outermost value has depth 0, so a value inside 100 containers is still read and one
    // inside 101 is refused. This bounds the recursion.
    if (depth > kMaxNesting) {
      fail("JSON nests too deep");
      return {};
    }
    char c = peek();
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Any(string());
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    if (literal("true")) return Any(true);
    if (literal("false")) return Any(false);
    if (literal("null")) return Any::null();
    fail("invalid JSON value");
    return {};
  }

  Any object(int depth) {
    ++pos_;
    Any::Object out;
    skip_space();
    if (peek() == '}') {
      ++pos_;
      return Any(std::move(out));
    }
    // Maps each key to its position in out, so a repeated key is found without scanning the
    // entries.
    std::unordered_map<std::string, std::size_t> index;
    while (error_.empty()) {
      skip_space();
      if (peek() != '"') {
        fail("expected a key");
        break;
      }
      std::string key = string();
      skip_space();
      if (peek() != ':') {
        fail("expected ':'");
        break;
      }
      ++pos_;
      skip_space();
      Any v = value(depth + 1);
      // A repeated key keeps its first position and takes the last value: {"a":1,"b":2,"a":3}
      // holds a = 3, then b = 2.
      if (auto it = index.find(key); it != index.end()) {
        out[it->second].second = std::move(v);
      } else {
        index.emplace(key, out.size());
        out.emplace_back(std::move(key), std::move(v));
      }
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        break;
      }
      fail("expected ',' or '}'");
    }
    // Runs only once all entries are in, because index refers to them by position.
    order_like_javascript(out);
    return Any(std::move(out));
  }

  Any array(int depth) {
    ++pos_;
    Any::Array out;
    skip_space();
    if (peek() == ']') {
      ++pos_;
      return Any(std::move(out));
    }
    while (error_.empty()) {
      skip_space();
      // After a comma another value is required, so [1,] fails here on the bracket.
      out.push_back(value(depth + 1));
      skip_space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        break;
      }
      fail("expected ',' or ']'");
    }
    return Any(std::move(out));
  }

  // Reads four hex digits, so 00e9 gives 233. Returns -1 and leaves the position alone when fewer
  // than four characters remain or one is no hex digit.
  int hex4() {
    if (s_.size() - pos_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_ + static_cast<std::size_t>(i)];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    pos_ += 4;
    return v;
  }

  std::string string() {
    ++pos_;
    std::u16string units;
    std::string out;
    auto flush = [&] {
      if (!units.empty()) out += utf16_to_utf8(units);
      units.clear();
    };
    while (true) {
      if (at_end()) {
        fail("unterminated string");
        return {};
      }
      char c = s_[pos_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character in string");
        return {};
      }
      if (c != '\\') {
        flush();
        out.push_back(c);
        continue;
      }
      char e = peek();
      ++pos_;
      switch (e) {
        case '"': flush(); out += '"'; break;
        case '\\': flush(); out += '\\'; break;
        case '/': flush(); out += '/'; break;
        case 'b': flush(); out += '\b'; break;
        case 'f': flush(); out += '\f'; break;
        case 'n': flush(); out += '\n'; break;
        case 'r': flush(); out += '\r'; break;
        case 't': flush(); out += '\t'; break;
        case 'u': {
          int unit = hex4();
          if (unit < 0) {
            fail("invalid \\u escape");
            return {};
          }
          // Escaped surrogate halves pair up across escapes; a lone one becomes U+FFFD.
          units.push_back(static_cast<char16_t>(unit));
          break;
        }
        default:
          fail("invalid escape");
          return {};
      }
    }
    flush();
    return out;
  }

  Any number() {
    std::size_t start = pos_;
    bool integral = true;
    if (peek() == '-') ++pos_;
    // A leading zero stands alone: in 012 the number ends after the 0, and the caller then refuses
    // the 12.
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      fail("invalid number");
      return {};
    }
    if (peek() == '.') {
      integral = false;
      ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) {
        fail("invalid number");
        return {};
      }
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!(peek() >= '0' && peek() <= '9')) {
        fail("invalid number");
        return {};
      }
      while (peek() >= '0' && peek() <= '9') ++pos_;
    }
    std::string_view text = s_.substr(start, pos_ - start);
    // At most 16 characters cannot overflow an int64, so the result needs no check. The range test
    // then keeps what a double holds exactly, up to 9007199254740991, and -0 goes on to the float
    // path because an integer would lose its sign.
    if (integral && text.size() <= 16) {
      std::int64_t i = 0;
      std::from_chars(text.data(), text.data() + text.size(), i);
      if (i <= (std::int64_t{1} << 53) - 1 && i >= -((std::int64_t{1} << 53) - 1) && !(i == 0 && text[0] == '-')) {
        return Any(i);
      }
    }
    double d = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    // from_chars leaves d untouched when the result is out of range, so the value is chosen here:
    // 1e400 becomes infinity and -1e-400 becomes -0.0.
    if (res.ec == std::errc::result_out_of_range) {
      // JavaScript reads an overflowing literal as an infinity and an underflowing one as zero.
      std::size_t e = text.find_first_of("eE");
      bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
      bool neg = text[0] == '-';
      d = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    }
    return Any(d);
  }

  // A view of the caller's text, which must outlive the parser.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::expected<Any, std::string> parse_json(std::string_view text) { return JsonParser(text).parse(); }

}  // namespace detail

std::string to_json(const Any& value) {
  std::string out;
  detail::append_json(out, value, 0);
  return out;
}

}  // namespace qw::yjs
