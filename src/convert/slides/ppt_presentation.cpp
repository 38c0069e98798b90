#include "convert/slides/ppt_presentation.h"

#include <map>
#include <optional>
#include <set>

#include "convert/package/byte_cursor.h"
#include "convert/package/compound_file.h"
#include "convert/slides/slide_markdown_text.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kDocumentStream = "PowerPoint Document";
constexpr std::string_view kCurrentUserStream = "Current User";

// Record types of the PowerPoint binary format ([MS-PPT] 2.13.24).
constexpr std::uint16_t kDocument = 0x03E8;
constexpr std::uint16_t kSlide = 0x03EE;
constexpr std::uint16_t kSlidePersistAtom = 0x03F3;
constexpr std::uint16_t kTextHeaderAtom = 0x0F9F;
constexpr std::uint16_t kTextCharsAtom = 0x0FA0;
constexpr std::uint16_t kTextBytesAtom = 0x0FA8;
constexpr std::uint16_t kSlideListWithText = 0x0FF0;
constexpr std::uint16_t kUserEditAtom = 0x0FF5;
constexpr std::uint16_t kPersistDirectoryAtom = 0x1772;
constexpr std::uint16_t kSlideListOfSlides = 0;  // the instance of the slides' list (1 masters, 2 notes)
constexpr std::uint32_t kEncryptedHeaderToken = 0xF3D1C4DF;
constexpr std::size_t kHeaderSize = 8;

// Text types of a TextHeaderAtom.
enum class TextType : std::uint32_t {
  title = 0, body = 1, notes = 2, other = 4, center_body = 5, center_title = 6, half_body = 7, quarter_body = 8
};

struct RecordHeader {
  std::uint16_t version_instance;
  std::uint16_t type;
  std::uint32_t length;
  bool is_container() const { return (version_instance & 0x000F) == 0x000F; }
  std::uint16_t instance() const { return static_cast<std::uint16_t>(version_instance >> 4); }
};

std::optional<RecordHeader> header_at(std::string_view stream, std::size_t offset) {
  if (offset > stream.size() || stream.size() - offset < kHeaderSize) return std::nullopt;
  RecordHeader header{load_u16(stream.data() + offset), load_u16(stream.data() + offset + 2),
                      load_u32(stream.data() + offset + 4)};
  if (header.length > stream.size() - offset - kHeaderSize) return std::nullopt;
  return header;
}

struct SlideText {
  TextType type;
  std::string text;
  bool operator==(const SlideText&) const = default;
};

// Text atoms in order, each typed by the TextHeaderAtom before it, in the records of
// `stream[begin, end)`: containers are entered with an explicit stack, atoms are read in place.
void collect_text(std::string_view stream, std::size_t begin, std::size_t end, std::vector<SlideText>& out) {
  std::vector<std::size_t> ends{end};
  std::size_t offset = begin;
  TextType type = TextType::other;
  while (!ends.empty()) {
    if (offset >= ends.back()) {
      offset = ends.back();
      ends.pop_back();
      continue;
    }
    auto header = header_at(stream, offset);
    if (!header || offset + kHeaderSize + header->length > ends.back()) {
      offset = ends.back();
      continue;
    }
    std::size_t body = offset + kHeaderSize;
    std::string_view content = stream.substr(body, header->length);
    if (header->is_container()) {
      ends.push_back(body + header->length);
      offset = body;
      continue;
    }
    if (header->type == kTextHeaderAtom && content.size() >= 4) type = static_cast<TextType>(load_u32(content.data()));
    if (header->type == kTextCharsAtom) out.push_back({type, utf16le_to_utf8(content)});
    if (header->type == kTextBytesAtom) {
      ByteCursor cursor(content);
      out.push_back({type, *cursor.latin1(content.size())});
    }
    offset = body + header->length;
  }
}

// The persist directory of the newest edit and those before it (newer entries win): persist id
// → stream offset. Every edit is visited once, so a looping chain of edits ends.
std::expected<std::map<std::uint32_t, std::uint32_t>, std::string> persist_directory(std::string_view stream,
                                                                                      std::uint32_t edit_offset,
                                                                                      std::uint32_t& document_id) {
  std::map<std::uint32_t, std::uint32_t> offsets;
  std::set<std::uint32_t> visited;
  bool newest = true;
  while (edit_offset != 0 || newest) {
    if (!visited.insert(edit_offset).second) break;
    auto edit = header_at(stream, edit_offset);
    if (!edit || edit->type != kUserEditAtom || edit->length < 20) return std::unexpected("no user edit at " + std::to_string(edit_offset));
    const char* fields = stream.data() + edit_offset + kHeaderSize;
    std::uint32_t previous = load_u32(fields + 8);
    std::uint32_t directory_offset = load_u32(fields + 12);
    if (newest) document_id = load_u32(fields + 16);
    auto directory = header_at(stream, directory_offset);
    if (!directory || directory->type != kPersistDirectoryAtom) return std::unexpected(std::string("no persist directory"));
    ByteCursor cursor(stream.substr(directory_offset + kHeaderSize, directory->length));
    while (cursor.remaining() >= 4) {
      std::uint32_t entry = *cursor.u32();
      std::uint32_t first_id = entry & 0x000FFFFF;
      std::uint32_t count = entry >> 20;
      for (std::uint32_t index = 0; index < count; ++index) {
        auto offset = cursor.u32();
        if (!offset) break;
        offsets.emplace(first_id + index, *offset);  // an older edit never replaces a newer entry
      }
    }
    newest = false;
    edit_offset = previous;
  }
  return offsets;
}

// The slides of the slide list: for each, the persist id of its container and the text the list
// holds for its placeholders.
struct ListedSlide {
  std::uint32_t persist_id = 0;
  std::vector<SlideText> texts;
};

std::vector<ListedSlide> slide_list(std::string_view stream, std::size_t document_offset) {
  std::vector<ListedSlide> slides;
  auto document = header_at(stream, document_offset);
  if (!document || document->type != kDocument) return slides;
  std::size_t offset = document_offset + kHeaderSize;
  std::size_t end = offset + document->length;
  while (offset < end) {
    auto header = header_at(stream, offset);
    if (!header) break;
    std::size_t body = offset + kHeaderSize;
    if (header->type == kSlideListWithText && header->instance() == kSlideListOfSlides) {
      std::size_t inner = body;
      std::size_t inner_end = body + header->length;
      while (inner < inner_end) {
        auto atom = header_at(stream, inner);
        if (!atom || inner + kHeaderSize + atom->length > inner_end) break;
        if (atom->type == kSlidePersistAtom && atom->length >= 4) {
          slides.push_back({load_u32(stream.data() + inner + kHeaderSize), {}});
        } else if (!slides.empty()) {
          collect_text(stream, inner, inner + kHeaderSize + atom->length, slides.back().texts);
        }
        inner += kHeaderSize + atom->length;
      }
    }
    offset = body + header->length;
  }
  return slides;
}

bool is_title(TextType type) { return type == TextType::title || type == TextType::center_title; }

bool is_body(TextType type) {
  return type == TextType::body || type == TextType::half_body || type == TextType::quarter_body;
}

// Paragraphs end in "\r"; a vertical tab is a line break inside one.
std::string text_block(const SlideText& text) {
  std::string out;
  std::size_t start = 0;
  bool marked = is_body(text.type);
  while (start <= text.text.size()) {
    std::size_t end = text.text.find('\r', start);
    if (end == std::string::npos) end = text.text.size();
    std::string paragraph;
    for (char c : escape_slide_markdown(std::string_view(text.text).substr(start, end - start))) {
      paragraph += c == '\v' ? std::string("  \n") + (marked ? "  " : "") : std::string(1, c);
    }
    start = end + 1;
    if (util::is_blank(paragraph)) continue;
    if (!out.empty()) out += marked ? "\n" : "\n\n";
    out += marked ? "- " + paragraph : (reads_as_block_markup(paragraph) ? "\\" : "") + paragraph;
  }
  return out;
}

RenderedSlide render_slide(std::size_t number, const std::vector<SlideText>& texts, std::vector<std::string> problems) {
  RenderedSlide slide;
  std::optional<std::size_t> title_index;
  for (std::size_t index = 0; index < texts.size() && !title_index; ++index) {
    if (is_title(texts[index].type) && !util::is_blank(texts[index].text)) title_index = index;
  }
  if (title_index) {
    std::string title = texts[*title_index].text;
    for (char& c : title) {
      if (c == '\r' || c == '\v') c = '\n';
    }
    slide.title = std::move(title);
  }
  slide.markdown = "## " + (slide.title ? clean_slide_text(*slide.title) : "Slide " + std::to_string(number));
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index == title_index || texts[index].type == TextType::notes) continue;
    std::string block = text_block(texts[index]);
    if (!block.empty()) slide.markdown += "\n\n" + block;
  }
  for (const std::string& problem : problems) {
    slide.warnings.push_back("slide " + std::to_string(number) + ": unreadable: " + problem);
  }
  return slide;
}

}  // namespace

std::expected<std::vector<RenderedSlide>, std::string> read_ppt_presentation(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  if (file->contains("EncryptedSummary") || file->contains("EncryptedPackage")) return std::unexpected(std::string("the presentation is encrypted"));
  auto stream = file->read_stream(kDocumentStream);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto user = file->read_stream(kCurrentUserStream);
  if (!user) return std::unexpected(std::move(user.error()));
  ByteCursor cursor(*user);
  if (!cursor.skip(kHeaderSize + 4)) return std::unexpected(std::string("the current user record is cut short"));
  auto token = cursor.u32();
  auto edit_offset = cursor.u32();
  if (!token || !edit_offset) return std::unexpected(std::string("the current user record is cut short"));
  if (*token == kEncryptedHeaderToken) return std::unexpected(std::string("the presentation is encrypted"));
  std::uint32_t document_id = 0;
  auto directory = persist_directory(*stream, *edit_offset, document_id);
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto document = directory->find(document_id);
  if (document == directory->end()) return std::unexpected(std::string("no document record"));

  std::vector<RenderedSlide> slides;
  for (ListedSlide& listed : slide_list(*stream, document->second)) {
    std::vector<std::string> problems;
    std::vector<SlideText> texts = std::move(listed.texts);
    auto found = directory->find(listed.persist_id);
    auto container = found == directory->end() ? std::nullopt : header_at(*stream, found->second);
    if (!container || container->type != kSlide) {
      problems.push_back("no slide record for persist id " + std::to_string(listed.persist_id));
    } else {
      // Text boxes keep their text in the slide's drawing; placeholders' text may be there too.
      std::set<std::pair<TextType, std::string>> seen;
      for (const SlideText& text : texts) seen.emplace(text.type, text.text);
      std::vector<SlideText> drawn;
      collect_text(*stream, found->second + kHeaderSize, found->second + kHeaderSize + container->length, drawn);
      for (SlideText& text : drawn) {
        if (seen.emplace(text.type, text.text).second) texts.push_back(std::move(text));
      }
    }
    slides.push_back(render_slide(slides.size() + 1, texts, std::move(problems)));
  }
  return slides;
}

}  // namespace qw::convert
