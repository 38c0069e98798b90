#include "convert/slides/ppt_comments.h"

#include <array>
#include <cstdio>
#include <optional>

#include "convert/package/byte_cursor.h"
#include "convert/slides/slide_comments.h"

namespace qw::convert {

namespace {

constexpr std::string_view kPpt10TagName = "___PPT10";
constexpr std::string_view kCommentLabel = "Comment";
constexpr std::uint16_t kAuthorInstance = 0;
constexpr std::uint16_t kTextInstance = 1;
constexpr std::size_t kCommentAtomSize = 20;  // an index and the date, a SYSTEMTIME of eight u16

// The date of a Comment10Atom, or none when its year is 0 (not set).
std::optional<std::string> comment_date(std::string_view atom) {
  if (atom.size() < kCommentAtomSize) return std::nullopt;
  std::array<unsigned, 8> field{};  // year, month, day of week, day, hour, minute, second, millisecond
  for (std::size_t index = 0; index < field.size(); ++index) field[index] = load_u16(atom.data() + 4 + 2 * index);
  if (field[0] == 0) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", field[0], field[1], field[3], field[4],
                field[5], field[6], field[7]);
  return std::string(text);
}

// Renders one Comment10Container; false when its records run past it.
bool add_comment(std::string_view stream, const PptRecord& comment, std::vector<std::string>& blocks) {
  std::string author;
  std::string text;
  std::optional<std::string> date;
  std::size_t stop = for_each_ppt_record(stream, comment.body(), comment.end(), [&](const PptRecord& record) {
    if (record.type == ppt_record::kCString && record.instance() == kAuthorInstance) {
      author = utf16le_to_utf8(record.body_in(stream));
    } else if (record.type == ppt_record::kCString && record.instance() == kTextInstance) {
      text = utf16le_to_utf8(record.body_in(stream));
    } else if (record.type == ppt_record::kComment10Atom) {
      date = comment_date(record.body_in(stream));
    }
  });
  blocks.push_back(comment_quotation(author, kCommentLabel, date, text));
  return stop == comment.end();
}

bool is_ppt10_tag(std::string_view stream, const PptRecord& tag) {
  auto name = first_ppt_child(stream, tag, ppt_record::kCString);
  return name && utf16le_to_utf8(name->body_in(stream)) == kPpt10TagName;
}

}  // namespace

PptComments read_ppt_comments(std::string_view stream, const PptRecord& slide) {
  PptComments comments;
  bool complete = true;
  for_each_ppt_record(stream, slide.body(), slide.end(), [&](const PptRecord& tags) {
    if (tags.type != ppt_record::kProgTags) return;
    for_each_ppt_record(stream, tags.body(), tags.end(), [&](const PptRecord& tag) {
      if (tag.type != ppt_record::kProgBinaryTag || !is_ppt10_tag(stream, tag)) return;
      auto blob = first_ppt_child(stream, tag, ppt_record::kBinaryTagDataBlob);
      if (!blob) return;
      // The blob's header is an atom's, but its body is a list of records.
      std::size_t stop = for_each_ppt_record(stream, blob->body(), blob->end(), [&](const PptRecord& record) {
        if (record.type == ppt_record::kComment10 && !add_comment(stream, record, comments.blocks)) complete = false;
      });
      if (stop != blob->end()) complete = false;
    });
  });
  if (!complete) comments.problems.push_back("comment records cut short");
  return comments;
}

}  // namespace qw::convert
