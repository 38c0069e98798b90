#include "json/codec_scalar.h"

namespace qw::json::detail {

namespace msg = messages;

bool read_string_text(const TextCtx& cx, std::string& out) {
  Reader& r = cx.r;
  int c = r.peek_ws();
  if (c == '"') {
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    out.assign(s);
    return true;
  }
  if (c < 0) return r.fail_peek(msg::kEofValue);
  return r.invalid_type_peek("a string");
}

bool read_bool_text(const TextCtx& cx, bool& out) {
  Reader& r = cx.r;
  int c = r.peek_ws();
  if (c == 't' || c == 'f') {
    r.eat();
    if (!r.parse_ident(c == 't' ? "rue" : "alse")) return false;
    out = c == 't';
    return true;
  }
  if (c < 0) return r.fail_peek(msg::kEofValue);
  return r.invalid_type_peek("a boolean");
}

bool read_number_text(const TextCtx& cx, std::string_view expected, Number& out) {
  Reader& r = cx.r;
  int c = r.peek_ws();
  if (c == '-' || (c >= '0' && c <= '9')) return r.parse_number(out);
  if (c < 0) return r.fail_peek(msg::kEofValue);
  return r.invalid_type_peek(expected);
}

}  // namespace qw::json::detail
