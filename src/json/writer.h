#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace qw::json {

enum class Layout { compact, pretty };

// Takes a piece of written text; the text goes on in the next piece.
using TextSink = std::function<void(std::string_view)>;

// Appends JSON text to a string, one token at a time. Compact layout has no whitespace at all;
// pretty layout puts each member or element on its own line, indented by two spaces per level,
// and writes empty containers as {} and []. The caller keeps the calls well nested: a key before
// each object member, every begin matched by its end.
class TextWriter {
 public:
  TextWriter(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::pretty) {}
  // The same, but `out` is handed to `sink` and emptied whenever it holds kSinkPieceBytes or more
  // at a token's start, and a long string goes out in pieces of that size, so that a large text is
  // never held whole. What is left at the end stays in `out`. `sink` outlives the writer.
  static constexpr std::size_t kSinkPieceBytes = 64 * 1024;
  TextWriter(std::string& out, Layout layout, const TextSink& sink) : TextWriter(out, layout) { sink_ = &sink; }

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool b);
  void integer(std::int64_t i);
  void unsigned_integer(std::uint64_t u);
  void floating(double d);  // not finite: null
  void string(std::string_view s);
  void value(const Value& v);

 private:
  void before_value();
  void newline_indent();
  void hand_over_full_piece();
  void long_string_in_pieces(std::string_view s);

  std::string& out_;
  const TextSink* sink_ = nullptr;
  bool pretty_;
  bool first_ = true;       // no member or element written yet in the open container
  bool after_key_ = false;  // the next value is a member's value
  int depth_ = 0;
};

// The shortest text that reads back to the same double: plain notation with at least one digit
// after the point for magnitudes from 1e-5 to below 1e16 (100.0, 0.00001, -0.0), exponent
// notation otherwise, without "+" (1e16, 1.5e-7). REQUIRES: d is finite.
void append_float(std::string& out, double d);
std::string format_float(double d);

// A string as a JSON string literal, quotes included.
void append_quoted(std::string& out, std::string_view s);

std::string to_json_text(const Value& v);
std::string to_json_pretty(const Value& v);

}  // namespace qw::json
