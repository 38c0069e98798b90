/*
 * Splits a byte stream into typed, length-prefixed records and decodes numbers and strings from
 * record bodies. `BiffRecordReader` walks the records in order, while `ContinuedReader` treats
 * several segments as one run of bytes, so a value may straddle a boundary. Its reads rest on
 * `at_end`, which steps over used-up segments, and the string readers add the flags byte that
 * repeats where characters cross into a new segment. A read that fails gives none but may already
 * have consumed bytes, so the position is not to be relied on afterwards.
 */
#include "convert/sheets/biff_records.h"

#include <bit>

#include "convert/package/byte_cursor.h"
#include "json/utf8.h"

namespace qw::convert {

// Bit 1 selects a signed integer in the upper 30 bits, otherwise those are the top bits of a
// double; bit 0 divides by 100. So 0xC0E7 gives 12345 and then 123.45, and 0x3FF00000 gives 1.0.
double rk_number(std::uint32_t rk) {
  double value = (rk & 0x02) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                             : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32);
  return (rk & 0x01) ? value / 100 : value;
}

std::optional<BiffRecord> BiffRecordReader::next() {
  // The size is tested first because `size() - 4` would wrap around on a shorter stream.
  if (stream_.size() < 4 || position_ > stream_.size() - 4) return std::nullopt;
  std::uint16_t type = load_u16(stream_.data() + position_);
  std::uint16_t length = load_u16(stream_.data() + position_ + 2);
  // A body running past the end stops the walk just as a clean end does; the position stays, so
  // further calls give none as well.
  if (length > stream_.size() - position_ - 4) return std::nullopt;
  BiffRecord record{type, stream_.substr(position_ + 4, length), position_};
  position_ += 4 + std::size_t{length};
  return record;
}

// Checks the header only, so it can name a type for which `next` then gives none because the body
// is cut short.
std::optional<std::uint16_t> BiffRecordReader::peek_type() const {
  if (stream_.size() < 4 || position_ > stream_.size() - 4) return std::nullopt;
  return load_u16(stream_.data() + position_);
}

// Moves on to the next segment that has bytes, in a loop because segments may be empty. After
// false, the position is a valid index into the current segment.
bool ContinuedReader::at_end() {
  while (segment_ < segments_.size() && position_ == segments_[segment_].size()) {
    ++segment_;
    position_ = 0;
  }
  return segment_ >= segments_.size();
}

std::optional<std::uint8_t> ContinuedReader::u8() {
  if (at_end()) return std::nullopt;
  return static_cast<std::uint8_t>(segments_[segment_][position_++]);
}

std::optional<std::uint16_t> ContinuedReader::u16() {
  auto low = u8();
  auto high = low ? u8() : std::nullopt;
  if (!high) return std::nullopt;
  return static_cast<std::uint16_t>(*low | (*high << 8));
}

std::optional<std::uint32_t> ContinuedReader::u32() {
  auto low = u16();
  auto high = low ? u16() : std::nullopt;
  if (!high) return std::nullopt;
  return static_cast<std::uint32_t>(*low) | (static_cast<std::uint32_t>(*high) << 16);
}

bool ContinuedReader::skip(std::uint64_t count) {
  while (count > 0) {
    if (at_end()) return false;
    std::uint64_t available = segments_[segment_].size() - position_;
    std::uint64_t take = std::min(available, count);
    position_ += static_cast<std::size_t>(take);
    count -= take;
  }
  return true;
}

// `count` is in characters, not bytes, and the width can change midway: of 5 narrow characters
// with 3 bytes left, 3 are taken here, then a flags byte of 1 makes the other 2 take four bytes.
std::optional<std::string> ContinuedReader::characters(std::size_t count, bool wide) {
  std::string out;
  while (count > 0) {
    // The boundary must be noticed before `at_end` is called, since that steps over it and the
    // flags byte would be read as text.
    if (segment_ < segments_.size() && position_ == segments_[segment_].size()) {
      // The characters go on in the next record, after a flags byte of their own.
      if (!at_end()) {
        auto flags = u8();
        if (!flags) return std::nullopt;
        wide = *flags & 1;
      }
    }
    if (at_end()) return std::nullopt;
    std::string_view rest = segments_[segment_].substr(position_);
    std::size_t width = wide ? 2 : 1;
    std::size_t take = std::min(count, rest.size() / width);
    if (take == 0) return std::nullopt;  // half a character before the boundary
    std::string_view piece = rest.substr(0, take * width);
    if (wide) {
      out += utf16le_to_utf8(piece);
    } else {
      // A narrow byte is itself the code point, 0 to 255; the cast keeps those from 0x80 up from
      // turning negative.
      for (char c : piece) json::append_utf8(out, static_cast<unsigned char>(c));
    }
    position_ += piece.size();
    count -= take;
  }
  return out;
}

std::optional<std::string> ContinuedReader::rich_extended_string() {
  auto length = u16();
  auto flags = length ? u8() : std::nullopt;
  if (!flags) return std::nullopt;
  std::uint16_t runs = 0;
  std::uint32_t phonetic_bytes = 0;
  if (*flags & 0x08) {
    auto count = u16();
    if (!count) return std::nullopt;
    runs = *count;
  }
  if (*flags & 0x04) {
    auto size = u32();
    if (!size) return std::nullopt;
    phonetic_bytes = *size;
  }
  auto text = characters(*length, *flags & 1);
  // Formatting runs and phonetic data follow the text and are passed over so that the next string
  // starts in the right place: 2 runs and 10 phonetic bytes skip 18. The sum is 64-bit because the
  // two sizes together can exceed 32 bits.
  if (!text || !skip(std::uint64_t{runs} * 4 + phonetic_bytes)) return std::nullopt;
  return text;
}

std::optional<std::string> ContinuedReader::unicode_string() {
  auto length = u16();
  auto flags = length ? u8() : std::nullopt;
  if (!flags) return std::nullopt;
  return characters(*length, *flags & 1);
}

}  // namespace qw::convert
