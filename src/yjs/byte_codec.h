#pragma once

// The variable-length integer, string and "any" encodings that Yjs v1 updates are built from.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"
#include "yjs/any.h"

namespace qw::yjs::detail {

// Reads from a byte span. The first failure sticks: later reads return zero values and failed()
// stays true, so a loop over a count read from input ends as soon as the input does.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string message);
  std::size_t remaining() const { return bytes_.size() - pos_; }

  // The one-byte cases are inline: updates are mostly such bytes and numbers. A failed reader
  // stands at the end, so it never takes them.
  std::uint8_t read_u8() { return pos_ < bytes_.size() ? bytes_[pos_++] : read_u8_past_end(); }
  // At most 2^53 - 1, as the reference reads them. Numbers of up to three bytes (clocks, client
  // ids) are nearly all of them; three bytes hold no number past the bound.
  std::uint64_t read_var_uint() {
    if (remaining() >= 3) {
      const std::uint8_t* p = bytes_.data() + pos_;
      if (p[0] < 0x80) {
        pos_ += 1;
        return p[0];
      }
      if (p[1] < 0x80) {
        pos_ += 2;
        return std::uint64_t{p[0] & 0x7Fu} | std::uint64_t{p[1]} << 7;
      }
      if (p[2] < 0x80) {
        pos_ += 3;
        return std::uint64_t{p[0] & 0x7Fu} | std::uint64_t{p[1] & 0x7Fu} << 7 | std::uint64_t{p[2]} << 14;
      }
    } else if (pos_ < bytes_.size() && bytes_[pos_] < 0x80) {
      return bytes_[pos_++];
    }
    return read_long_var_uint();
  }
  std::int64_t read_var_int();
  std::string read_string();      // strictly valid UTF-8
  // The same, in place in the input.
  std::string_view read_string_view() {
    auto b = read_bytes();
    std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    return util::is_valid_utf8(s) ? s : read_invalid_string();
  }
  // A length and that many bytes, in place in the input. A failed reader reads a length of zero.
  std::span<const std::uint8_t> read_bytes() {
    std::uint64_t n = read_var_uint();
    if (n > remaining()) return read_bytes_past_end();
    auto out = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }
  Any read_any(int depth = 0);

 private:
  std::span<const std::uint8_t> take(std::size_t n);
  std::uint8_t read_u8_past_end();
  std::span<const std::uint8_t> read_bytes_past_end();
  std::string_view read_invalid_string();
  std::uint64_t read_long_var_uint();

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Writes into a buffer it grows by doubling; bytes go in through a raw pointer, checked for room
// once per number or string rather than once per byte.
class ByteWriter {
 public:
  ByteWriter() = default;
  // Room for `expected` bytes up front, so that a large output is not copied while it grows; the
  // bytes in memory from `memory`.
  explicit ByteWriter(std::size_t expected, std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : out_(memory) {
    grow(expected);
  }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void write_u8(std::uint8_t b) {
    room(1);
    *cur_++ = b;
  }
  void write_var_uint(std::uint64_t n) {
    if (n >= (std::uint64_t{1} << 21)) {
      write_long_var_uint(n);
      return;
    }
    room(3);
    if (n < 0x80) {
      *cur_++ = static_cast<std::uint8_t>(n);
    } else if (n < (std::uint64_t{1} << 14)) {
      cur_[0] = static_cast<std::uint8_t>(0x80 | (n & 0x7F));
      cur_[1] = static_cast<std::uint8_t>(n >> 7);
      cur_ += 2;
    } else {
      cur_[0] = static_cast<std::uint8_t>(0x80 | (n & 0x7F));
      cur_[1] = static_cast<std::uint8_t>(0x80 | ((n >> 7) & 0x7F));
      cur_[2] = static_cast<std::uint8_t>(n >> 14);
      cur_ += 3;
    }
  }
  void write_var_int(std::int64_t n);
  // Invalid UTF-8 sequences are written as U+FFFD.
  void write_string(std::string_view s) {
    if (util::is_valid_utf8(s)) {
      write_valid_string(s);
    } else {
      write_replacing_invalid(s);
    }
  }
  // REQUIRES: `s` is valid UTF-8.
  void write_valid_string(std::string_view s) { write_bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}); }
  void write_bytes(std::span<const std::uint8_t> b);
  void write_any(const Any& value);

  // The bytes written; the writer is empty afterwards.
  std::pmr::vector<std::uint8_t> take();

 private:
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
  }
  void grow(std::size_t n);
  void write_long_var_uint(std::uint64_t n);
  void write_replacing_invalid(std::string_view s);
  void write_big_endian(std::uint64_t v, int bytes);

  std::pmr::vector<std::uint8_t> out_;  // all of it room; the bytes written end at cur_
  std::uint8_t* cur_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// UTF-8 <-> UTF-16 for string contents, whose lengths count UTF-16 code units. Invalid input
// (never produced by the reader) becomes U+FFFD; so does a lone surrogate on the way back.
std::u16string utf8_to_utf16(std::string_view s);
std::string utf16_to_utf8(std::u16string_view s);

// Keys that JavaScript treats as array indices come first, in numeric order; the rest keep their
// order. The reference peer orders the keys of every object it reads this way.
void order_like_javascript(Any::Object& object);

}  // namespace qw::yjs::detail
