/*
 * Reads the length-prefixed records of a PowerPoint binary stream. The other functions go through
 * ppt_record_at, whose bounds check lets them use a record's body and end without checking again.
 * The child search stays on one level, while text collection descends into containers.
 */
#include "convert/slides/ppt_records.h"

#include "convert/package/byte_cursor.h"
#include "convert/slides/ppt_text_fonts.h"

namespace qw::convert {

std::optional<PptRecord> ppt_record_at(std::string_view stream, std::size_t offset, std::size_t end) {
  if (end > stream.size()) end = stream.size();
  if (offset > end || end - offset < kPptHeaderSize) return std::nullopt;
  PptRecord record{offset, load_u16(stream.data() + offset), load_u16(stream.data() + offset + 2),
                   load_u32(stream.data() + offset + 4)};
  // Subtracting keeps a huge length from wrapping a sum. With offset 0 and end 20, a length of 12
  // fits and 13 does not.
  if (record.length > end - offset - kPptHeaderSize) return std::nullopt;
  return record;
}

std::optional<PptRecord> ppt_record_at(std::string_view stream, std::size_t offset) {
  return ppt_record_at(stream, offset, stream.size());
}

std::optional<PptRecord> first_ppt_child(std::string_view stream, const PptRecord& parent, std::uint16_t type) {
  std::optional<PptRecord> found;
  std::size_t offset = parent.body();
  while (!found) {
    auto record = ppt_record_at(stream, offset, parent.end());
    if (!record) break;
    if (record->type == type) found = record;
    // Moves on by at least the header's eight bytes, so zero-length records cannot stall the loop.
    offset = record->end();
  }
  return found;
}

void collect_ppt_text(std::string_view stream, std::size_t begin, std::size_t end, const PptSymbolFonts& fonts,
                      std::vector<PptText>& out) {
  std::vector<std::size_t> ends{end};
  std::size_t offset = begin;
  PptTextType type = PptTextType::other;
  while (!ends.empty()) {
    if (offset >= ends.back()) {
      offset = ends.back();
      ends.pop_back();
      continue;
    }
    auto record = ppt_record_at(stream, offset, ends.back());
    if (!record) {
      // Gives up only the rest of the innermost container; the next pass pops it and the walk
      // resumes after it.
      offset = ends.back();
      continue;
    }
    if (record->is_container()) {
      ends.push_back(record->end());
      offset = record->body();
      continue;
    }
    std::string_view content = record->body_in(stream);
    if (record->type == ppt_record::kTextHeaderAtom && content.size() >= 4) {
      // Stays in force across container ends until another header replaces it.
      type = static_cast<PptTextType>(load_u32(content.data()));
    }
    bool one_byte = record->type == ppt_record::kTextBytesAtom;
    if (one_byte || record->type == ppt_record::kTextCharsAtom) {
      // The text's formatting, when it has its own, is the record right after it.
      auto style = ppt_record_at(stream, record->end(), ends.back());
      std::string_view runs;
      if (style && style->type == ppt_record::kStyleTextPropAtom) runs = style->body_in(stream);
      out.push_back({type, ppt_text_in_fonts(content, one_byte, runs, fonts)});
    }
    offset = record->end();
  }
}

}  // namespace qw::convert
