#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// An RK number (BIFF8 and BIFF12): a 30-bit integer or the high 30 bits of a double, divided by
// 100 when its lowest bit is set.
double rk_number(std::uint32_t rk);

// One BIFF8 record of an XLS workbook stream: a 16-bit type, a 16-bit length and that many bytes.
struct BiffRecord {
  std::uint16_t type;
  std::string_view data;
  std::size_t offset;  // of the record header in the stream
};

// Walks the records of a stream from an offset; a record cut short by the stream's end is the end.
class BiffRecordReader {
 public:
  BiffRecordReader(std::string_view stream, std::size_t offset) : stream_(stream), position_(offset) {}
  std::optional<BiffRecord> next();
  // The type of the record that next() gives, or none at the end.
  std::optional<std::uint16_t> peek_type() const;

 private:
  std::string_view stream_;
  std::size_t position_;
};

// Reads BIFF8 strings over a record and its CONTINUE records. A string's characters may break
// at a record boundary, where the next record starts with a fresh flags byte (the break can switch
// between one- and two-byte characters); every other field simply runs on into the next record.
class ContinuedReader {
 public:
  explicit ContinuedReader(std::vector<std::string_view> segments) : segments_(std::move(segments)) {}

  bool at_end();
  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16();
  std::optional<std::uint32_t> u32();
  bool skip(std::uint64_t count);

  // XLUnicodeRichExtendedString (the shared-string form): length, flags, optional run and phonetic
  // sizes, characters, then the runs and phonetic data, which are skipped.
  std::optional<std::string> rich_extended_string();
  // XLUnicodeString: 16-bit length, flags, characters.
  std::optional<std::string> unicode_string();

 private:
  std::optional<std::string> characters(std::size_t count, bool wide);

  std::vector<std::string_view> segments_;
  std::size_t segment_ = 0;
  std::size_t position_ = 0;
};

}  // namespace qw::convert
