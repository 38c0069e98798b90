/*
 * Decodes and encodes the byte-level pieces of Yjs updates: variable-length integers,
 * length-prefixed runs of bytes and text, and tagged values that can nest. A reader moves one
 * position through a borrowed span; a failure keeps its first message and jumps to the end, so
 * callers can read several fields and test failed() afterwards. A writer stores through a raw
 * pointer into its own vector and must reserve room before it stores. Reading a value recurses
 * into array items and object entries and leaves object keys in JavaScript order, while writing
 * walks a value in the order it is stored.
 */
#include "yjs/byte_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "util/utf8.h"
#include "yjs/error.h"

namespace qw::yjs::detail {
namespace {

// 2^53 - 1 is the last point up to which a double holds every integer exactly. The integer readers
// fail above it, and write_any changes to the big integer tag there.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;

// Tags of the "any" encoding.
constexpr std::uint8_t kTagUndefined = 127;
constexpr std::uint8_t kTagNull = 126;
constexpr std::uint8_t kTagInteger = 125;
constexpr std::uint8_t kTagFloat32 = 124;
constexpr std::uint8_t kTagFloat64 = 123;
constexpr std::uint8_t kTagBigInt = 122;
constexpr std::uint8_t kTagFalse = 121;
constexpr std::uint8_t kTagTrue = 120;
constexpr std::uint8_t kTagString = 119;
constexpr std::uint8_t kTagObject = 118;
constexpr std::uint8_t kTagArray = 117;
constexpr std::uint8_t kTagBytes = 116;

// Objects above this size get a hash index while their duplicate keys are resolved.
constexpr std::size_t kLinearKeySearch = 16;

// Folds from the most significant byte down, so 01 02 gives 258. An empty span gives 0, which is
// why callers test failed() before they use the bits.
std::uint64_t read_big_endian(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (std::uint8_t byte : b) v = (v << 8) | byte;
  return v;
}

// Length of the valid UTF-8 sequence at the start of s, or 0 when it is invalid.
std::size_t utf8_sequence_length(std::string_view s, char32_t* code_point) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  // Needs a non-empty s; both callers loop only while text is left.
  std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // min is the smallest code point that needs this length. A stray continuation byte (0x80 to
  // 0xBF) matches none of the patterns and ends in the 0 below.
  if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
  // below its min of 0x80, so it is invalid although its bit patterns fit.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return len;
}

// Accepts only the canonical decimal form: "0" and "10" are indices, "01" and "" are names. With
// at most ten digits the sum cannot overflow 64 bits, and *index is written only on success.
bool is_array_index(std::string_view key, std::uint64_t* index) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The largest array index is 2^32 - 2, so "4294967295" counts as a name.
  if (v >= 4294967295u) return false;
  *index = v;
  return true;
}

}  // namespace

// The message must not be empty, because failed() tests error_ itself. Moving to the end leaves
// remaining() at 0, which steers the inline readers away from their fast paths.
void ByteReader::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  pos_ = bytes_.size();
}

std::span<const std::uint8_t> ByteReader::take(std::size_t n) {
  if (failed()) return {};
  // Comparing n with what is left, rather than adding it to pos_, cannot overflow for a huge n.
  if (n > remaining()) {
    fail("unexpected end of update");
    return {};
  }
  auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

// read_u8 comes here only at the end of the input, so take(1) fails and the result is 0.
std::uint8_t ByteReader::read_u8_past_end() {
  auto b = take(1);
  return b.empty() ? 0 : b[0];
}

std::uint64_t ByteReader::read_long_var_uint() {
  // With eight bytes left, a number of up to eight bytes (all that fit under 2^53) needs no end
  // checks; anything longer or cut short is left to the byte-wise loop and its failures.
  if (remaining() >= 8) {
    const std::uint8_t* p = bytes_.data() + pos_;
    std::uint64_t num = 0;
    for (int i = 0; i < 8; ++i) {
      // Groups of seven bits arrive lowest first: E5 8E 26 gives 101 + (14 << 7) + (38 << 14) =
      // 624485.
      num |= std::uint64_t{p[i] & 0x7Fu} << (7 * i);
      if (p[i] < 0x80) {
        // Eight groups hold 56 bits, so a number that ends in time can still pass the 53-bit
        // bound.
        if (num > kMaxSafeInteger) {
          fail("integer out of range");
          return 0;
        }
        pos_ += static_cast<std::size_t>(i) + 1;
        return num;
      }
    }
  }
  // pos_ has not moved yet, so this loop starts again at the first byte of the number.
  std::uint64_t num = 0;
  for (int shift = 0; !failed(); shift += 7) {
    std::uint8_t r = read_u8();
    // At the end of the input read_u8 returns 0, which would otherwise pass for a valid last byte.
    if (failed()) break;
    // Shift 49 belongs to the eighth byte. A ninth is refused even if it adds only zero bits,
    // which also keeps the shift below 64.
    if (shift > 49) {
      fail("integer out of range");
      break;
    }
    num |= std::uint64_t{r & 0x7Fu} << shift;
    if (num > kMaxSafeInteger) {
      fail("integer out of range");
      break;
    }
    if (r < 0x80) return num;
  }
  return 0;
}

// The first byte carries a continuation bit, a sign bit and six bits of magnitude; later bytes
// carry seven each. E4 01 gives 36 + (1 << 6) = 100 with the sign bit set, so -100.
std::int64_t ByteReader::read_var_int() {
  std::uint8_t r = read_u8();
  if (failed()) return 0;
  std::uint64_t num = r & 0x3F;
  bool negative = (r & 0x40) != 0;
  if (r & 0x80) {
    for (int shift = 6;; shift += 7) {
      r = read_u8();
      if (failed()) return 0;
      // Shifts run 6, 13, up to 48 for the eighth byte; a ninth would come at 55 and is refused.
      if (shift > 49) {
        fail("integer out of range");
        return 0;
      }
      num |= std::uint64_t{r & 0x7Fu} << shift;
      if (num > kMaxSafeInteger) {
        fail("integer out of range");
        return 0;
      }
      if (r < 0x80) break;
    }
  }
  auto v = static_cast<std::int64_t>(num);
  return negative ? -v : v;
}

std::span<const std::uint8_t> ByteReader::read_bytes_past_end() {
  fail("unexpected end of update");
  return {};
}

std::string_view ByteReader::read_invalid_string() {
  fail("invalid UTF-8 in string");
  return {};
}

std::string ByteReader::read_string() { return std::string(read_string_view()); }

// Reads one tag, then the payload it calls for, passing depth + 1 to nested values so that deep
// input cannot use up the call stack. After a failure the result may be undefined or a partly
// filled container, so callers must test failed() before using it.
Any ByteReader::read_any(int depth) {
  if (depth > kMaxNesting) {
    fail("value nests too deep");
    return {};
  }
  std::uint8_t tag = read_u8();
  if (failed()) return {};
  switch (tag) {
    case kTagUndefined:
      return {};
    case kTagNull:
      return Any::null();
    case kTagInteger:
      return Any(read_var_int());
    case kTagFloat32: {
      auto b = take(4);
      if (failed()) return {};
      auto bits = static_cast<std::uint32_t>(read_big_endian(b));
      // Widening to double is exact, and the flag tells write_any to use the 32-bit form again.
      return Any(Any::Float{static_cast<double>(std::bit_cast<float>(bits)), true});
    }
    case kTagFloat64: {
      auto b = take(8);
      if (failed()) return {};
      return Any(Any::Float{std::bit_cast<double>(read_big_endian(b)), false});
    }
    case kTagBigInt: {
      auto b = take(8);
      if (failed()) return {};
      return Any(Any::BigInt{static_cast<std::int64_t>(read_big_endian(b))});
    }
    case kTagFalse:
      return Any(false);
    case kTagTrue:
      return Any(true);
    case kTagString:
      return Any(read_string_view());
    case kTagBytes: {
      auto b = read_bytes();
      return Any(Any::Bytes(b.begin(), b.end()));
    }
    case kTagArray: {
      std::uint64_t n = read_var_uint();
      Any::Array out;
      // Nothing is reserved for n, since the count comes from the input. Each item needs at least
      // its tag byte, so a huge count ends when the bytes do.
      for (std::uint64_t i = 0; i < n && !failed(); ++i) out.push_back(read_any(depth + 1));
      return Any(std::move(out));
    }
    case kTagObject: {
      std::uint64_t n = read_var_uint();
      Any::Object out;
      std::unordered_map<std::string, std::size_t> index;
      for (std::uint64_t i = 0; i < n && !failed(); ++i) {
        std::string key = read_string();
        Any value = read_any(depth + 1);
        // Stops before a half-read entry can be stored.
        if (failed()) break;
        // A repeated key keeps its first place and takes the later value, as in JavaScript.
        std::size_t found = out.size();
        // found == out.size() means the key is new. Up to 16 stored entries are compared one by
        // one, which spares small objects the hash map.
        if (out.size() <= kLinearKeySearch) {
          for (std::size_t k = 0; k < out.size(); ++k) {
            if (out[k].first == key) {
              found = k;
              break;
            }
          }
        } else {
          // Built once, when a key arrives with 17 entries already stored; from then on each new
          // key is added below.
          if (index.empty()) {
            for (std::size_t k = 0; k < out.size(); ++k) index.emplace(out[k].first, k);
          }
          if (auto it = index.find(key); it != index.end()) found = it->second;
        }
        if (found < out.size()) {
          out[found].second = std::move(value);
        } else {
          // Must come before emplace_back: out.size() is still the new entry's position, and key
          // is moved away on the next line.
          if (!index.empty()) index.emplace(key, out.size());
          out.emplace_back(std::move(key), std::move(value));
        }
      }
      // Reordering has to wait until all keys are read, because index holds positions in out.
      order_like_javascript(out);
      return Any(std::move(out));
    }
    default:
      fail("unknown value tag");
      return {};
  }
}

// The vector's size is its usable room, not the bytes written. The offset is saved first because
// resize may move the buffer and leave cur_ and end_ dangling. With 60 of 64 bytes used, a request
// for 10 gives max(70, 128, 64) = 128.
void ByteWriter::grow(std::size_t n) {
  std::size_t used = static_cast<std::size_t>(cur_ - out_.data());
  out_.resize(std::max({used + n, 2 * out_.size(), std::size_t{64}}));
  cur_ = out_.data() + used;
  end_ = out_.data() + out_.size();
}

// Cuts the unused room off. The null pointers make the next write find no room and grow again. The
// returned vector keeps the writer's memory resource, which must outlive it.
std::pmr::vector<std::uint8_t> ByteWriter::take() {
  out_.resize(static_cast<std::size_t>(cur_ - out_.data()));
  cur_ = end_ = nullptr;
  return std::move(out_);
}

void ByteWriter::write_long_var_uint(std::uint64_t n) {
  // 64 bits at seven per byte take at most ten bytes.
  room(10);
  while (n > 0x7F) {
    *cur_++ = static_cast<std::uint8_t>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  *cur_++ = static_cast<std::uint8_t>(n);
}

void ByteWriter::write_var_int(std::int64_t n) {
  room(10);
  bool negative = n < 0;
  // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose signed
  // negation would overflow.
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  *cur_++ = static_cast<std::uint8_t>((m > 0x3F ? 0x80 : 0) | (negative ? 0x40 : 0) | (m & 0x3F));
  // Only six bits went into the first byte, next to the sign. For 65 that byte is 0x81, and the 1
  // left over follows as 0x01.
  m >>= 6;
  while (m > 0) {
    *cur_++ = static_cast<std::uint8_t>((m > 0x7F ? 0x80 : 0) | (m & 0x7F));
    m >>= 7;
  }
}

void ByteWriter::write_big_endian(std::uint64_t v, int bytes) {
  room(static_cast<std::size_t>(bytes));
  for (int i = bytes - 1; i >= 0; --i) *cur_++ = static_cast<std::uint8_t>(v >> (8 * i));
}

// b must not point into this writer's own buffer, as either reservation can move it.
void ByteWriter::write_bytes(std::span<const std::uint8_t> b) {
  write_var_uint(b.size());
  const std::size_t n = b.size();
  room(n);
  // Most runs are keys and short texts: copied in two overlapping words, without a call.
  const std::uint8_t* from = b.data();
  // For n = 11 the head covers bytes 0 to 7 and the tail 3 to 10; the overlap is written twice
  // with the same values.
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(cur_, &head, 8);
    std::memcpy(cur_ + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(cur_, &head, 4);
    std::memcpy(cur_ + n - 4, &tail, 4);
  } else if (n > 0 && n < 4) {
    // Indices 0, n / 2 and n - 1 cover lengths 1 to 3 without a loop: 0,0,0 then 0,1,1 then 0,1,2.
    cur_[0] = from[0];
    cur_[n / 2] = from[n / 2];
    cur_[n - 1] = from[n - 1];
  } else if (n > 16) {
    std::memcpy(cur_, from, n);
  }
  cur_ += n;
}

// Builds the repaired text first, because the length prefix must count the replacement bytes. Each
// rejected byte gets its own U+FFFD, so a cut-off E2 82 becomes two of them.
void ByteWriter::write_replacing_invalid(std::string_view s) {
  std::string clean;
  while (!s.empty()) {
    char32_t cp;
    std::size_t len = utf8_sequence_length(s, &cp);
    if (len == 0) {
      clean += "\xEF\xBF\xBD";
      len = 1;
    } else {
      clean.append(s.substr(0, len));
    }
    s.remove_prefix(len);
  }
  write_bytes({reinterpret_cast<const std::uint8_t*>(clean.data()), clean.size()});
}

void ByteWriter::write_any(const Any& value) {
  switch (value.kind()) {
    case Any::Kind::undefined:
      write_u8(kTagUndefined);
      break;
    case Any::Kind::null:
      write_u8(kTagNull);
      break;
    case Any::Kind::boolean:
      write_u8(value.as_bool() ? kTagTrue : kTagFalse);
      break;
    case Any::Kind::integer: {
      std::int64_t i = value.as_integer();
      auto magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
      if (magnitude <= kMaxSafeInteger) {
        write_u8(kTagInteger);
        write_var_int(i);
      } else {
        // Beyond what a JavaScript number holds exactly; a big integer keeps every digit.
        write_u8(kTagBigInt);
        write_big_endian(static_cast<std::uint64_t>(i), 8);
      }
      break;
    }
    case Any::Kind::floating: {
      const Any::Float& f = value.as_float();
      // A float of our own is written the way the reference writes a JavaScript number: an
      // integral one up to 2^31 - 1 as an integer, else as a 32-bit float when that holds it
      // exactly. Floats read from an update keep their width, so that re-encoding changes no byte.
      if (!f.single && std::trunc(f.value) == f.value && std::fabs(f.value) <= 2147483647.0 &&
          !(f.value == 0.0 && std::signbit(f.value))) {
        // 3.0 is written as the integer 3. NaN fails the trunc comparison and infinity the bound,
        // so neither reaches the cast.
        write_u8(kTagInteger);
        write_var_int(static_cast<std::int64_t>(f.value));
        break;
      }
      // Positive zero was taken above, so only negative zero gets here. Its byte is written by
      // hand because an integer 0 has no sign to pass to write_var_int.
      if (!f.single && f.value == 0.0) {
        write_u8(kTagInteger);
        write_u8(0x40);  // negative zero, as the reference writes it
        break;
      }
      // 0.5 survives the trip through float and takes four bytes; 0.1 does not and takes eight.
      // NaN never equals itself, so one not marked single takes eight too.
      bool single = f.single || static_cast<double>(static_cast<float>(f.value)) == f.value;
      if (single) {
        write_u8(kTagFloat32);
        write_big_endian(std::bit_cast<std::uint32_t>(static_cast<float>(f.value)), 4);
      } else {
        write_u8(kTagFloat64);
        write_big_endian(std::bit_cast<std::uint64_t>(f.value), 8);
      }
      break;
    }
    case Any::Kind::bigint:
      write_u8(kTagBigInt);
      write_big_endian(static_cast<std::uint64_t>(value.as_bigint()), 8);
      break;
    case Any::Kind::string:
      write_u8(kTagString);
      write_string(value.as_string());
      break;
    case Any::Kind::bytes:
      write_u8(kTagBytes);
      write_bytes(value.as_bytes());
      break;
    case Any::Kind::array:
      write_u8(kTagArray);
      write_var_uint(value.as_array().size());
      for (const Any& item : value.as_array()) write_any(item);
      break;
    case Any::Kind::object:
      write_u8(kTagObject);
      write_var_uint(value.as_object().size());
      for (const auto& [key, item] : value.as_object()) {
        write_string(key);
        write_any(item);
      }
      break;
  }
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: four bytes make two units at most, and a bad byte makes one.
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t cp;
    std::size_t len = utf8_sequence_length(s, &cp);
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    s.remove_prefix(len);
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // The bound on i + 1 lets a high surrogate at the very end fall through to the U+FFFD branch.
    // A full pair uses two units, hence the extra ++i.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Partitions, then sorts only the front part: "b", "10", "2" becomes "2", "10", "b". Both steps
// are stable.
void order_like_javascript(Any::Object& object) {
  std::uint64_t index;
  bool any_index = std::any_of(object.begin(), object.end(),
                               [&](const auto& entry) { return is_array_index(entry.first, &index); });
  // Objects without index keys return here untouched.
  if (!any_index) return;
  auto first_named = std::stable_partition(object.begin(), object.end(),
                                           [&](const auto& entry) { return is_array_index(entry.first, &index); });
  std::stable_sort(object.begin(), first_named, [](const auto& a, const auto& b) {
    // Every key before first_named passed is_array_index, so both calls succeed. Comparing numbers
    // puts "2" before "10", which text order would not.
    std::uint64_t ia = 0, ib = 0;
    is_array_index(a.first, &ia);
    is_array_index(b.first, &ib);
    return ia < ib;
  });
}

}  // namespace qw::yjs::detail
