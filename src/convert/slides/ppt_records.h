#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// Record types of the PowerPoint binary format ([MS-PPT] 2.13.24).
namespace ppt_record {
inline constexpr std::uint16_t kDocument = 0x03E8;
inline constexpr std::uint16_t kSlide = 0x03EE;
inline constexpr std::uint16_t kSlideAtom = 0x03EF;
inline constexpr std::uint16_t kNotes = 0x03F0;
inline constexpr std::uint16_t kEnvironment = 0x03F2;
inline constexpr std::uint16_t kSlidePersistAtom = 0x03F3;
inline constexpr std::uint16_t kFontCollection = 0x07D5;
inline constexpr std::uint16_t kTextHeaderAtom = 0x0F9F;
inline constexpr std::uint16_t kTextCharsAtom = 0x0FA0;
inline constexpr std::uint16_t kStyleTextPropAtom = 0x0FA1;
inline constexpr std::uint16_t kTextBytesAtom = 0x0FA8;
inline constexpr std::uint16_t kFontEntityAtom = 0x0FB7;
inline constexpr std::uint16_t kCString = 0x0FBA;
inline constexpr std::uint16_t kSlideListWithText = 0x0FF0;
inline constexpr std::uint16_t kUserEditAtom = 0x0FF5;
inline constexpr std::uint16_t kCurrentUserAtom = 0x0FF6;
inline constexpr std::uint16_t kProgTags = 0x1388;
inline constexpr std::uint16_t kProgBinaryTag = 0x138A;
inline constexpr std::uint16_t kBinaryTagDataBlob = 0x138B;
inline constexpr std::uint16_t kPersistDirectoryAtom = 0x1772;
inline constexpr std::uint16_t kComment10 = 0x2EE0;
inline constexpr std::uint16_t kComment10Atom = 0x2EE1;
}  // namespace ppt_record

inline constexpr std::size_t kPptHeaderSize = 8;

// One record of a PowerPoint stream: where its header starts and what the header says. A record
// is only made once its body is known to lie inside the bytes that hold it.
struct PptRecord {
  std::size_t offset = 0;
  std::uint16_t version_instance = 0;
  std::uint16_t type = 0;
  std::uint32_t length = 0;

  bool is_container() const { return (version_instance & 0x000F) == 0x000F; }
  std::uint16_t instance() const { return static_cast<std::uint16_t>(version_instance >> 4); }
  std::size_t body() const { return offset + kPptHeaderSize; }
  std::size_t end() const { return body() + length; }
  std::string_view body_in(std::string_view stream) const { return stream.substr(body(), length); }
};

// The record at `offset` when its header and body end at or before `end` (and the stream's end).
std::optional<PptRecord> ppt_record_at(std::string_view stream, std::size_t offset, std::size_t end);
std::optional<PptRecord> ppt_record_at(std::string_view stream, std::size_t offset);

// Calls `visit` with each record lying one after another in `stream[begin, end)`, stopping at the
// first that does not fit. Returns where it stopped: `end` when every record fitted.
template <class Visit>
std::size_t for_each_ppt_record(std::string_view stream, std::size_t begin, std::size_t end, Visit&& visit) {
  std::size_t offset = begin;
  while (auto record = ppt_record_at(stream, offset, end)) {
    visit(*record);
    offset = record->end();
  }
  return offset;
}

// The first record of this type among the records directly inside `parent`.
std::optional<PptRecord> first_ppt_child(std::string_view stream, const PptRecord& parent, std::uint16_t type);

// Text types of a TextHeaderAtom.
enum class PptTextType : std::uint32_t {
  title = 0, body = 1, notes = 2, other = 4, center_body = 5, center_title = 6, half_body = 7, quarter_body = 8
};

struct PptText {
  PptTextType type;
  std::string text;  // paragraphs end in "\r"; a vertical tab breaks a line inside one
};

struct PptSymbolFonts;

// The text atoms of the records in `stream[begin, end)` and every container among them, in order,
// each typed by the TextHeaderAtom before it, its Symbol runs (by the StyleTextPropAtom after it)
// read through the Symbol encoding. Containers are entered with an explicit stack.
void collect_ppt_text(std::string_view stream, std::size_t begin, std::size_t end, const PptSymbolFonts& fonts,
                      std::vector<PptText>& out);

}  // namespace qw::convert
