#include "convert/slides/ppt_presentation.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "convert/package/byte_cursor.h"
#include "convert/package/compound_file.h"
#include "convert/slides/ppt_comments.h"
#include "convert/slides/ppt_persisted_objects.h"
#include "convert/slides/ppt_records.h"
#include "convert/slides/slide_markdown_text.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kDocumentStream = "PowerPoint Document";
constexpr std::string_view kCurrentUserStream = "Current User";
// Instances of the document's SlideListWithText: 0 the slides, 1 the masters, 2 the notes slides.
constexpr std::uint16_t kSlideListOfSlides = 0;
constexpr std::uint16_t kSlideListOfNotes = 2;
constexpr std::uint32_t kEncryptedHeaderToken = 0xF3D1C4DF;
constexpr std::size_t kNotesIdOffset = 16;  // in a SlideAtom, after the layout and the master's id
constexpr std::size_t kListedSlideIdOffset = 12;  // in a SlidePersistAtom

struct CurrentUser {
  std::uint32_t token = 0;
  std::uint32_t edit_offset = 0;  // of the newest user edit
};

std::expected<CurrentUser, std::string> read_current_user(const CompoundFile& file) {
  auto user = file.read_stream(kCurrentUserStream);
  if (!user) return std::unexpected(std::move(user.error()));
  ByteCursor cursor(*user);
  std::optional<std::uint32_t> token;
  std::optional<std::uint32_t> edit_offset;
  if (cursor.skip(kPptHeaderSize + 4)) {
    token = cursor.u32();
    edit_offset = cursor.u32();
  }
  if (!token || !edit_offset) return std::unexpected(std::string("the current user record is cut short"));
  return CurrentUser{*token, *edit_offset};
}

// What the document container's lists say: each slide's persist id with the text the list holds
// for its placeholders, and the persist id of each notes slide by its notes id.
struct ListedSlide {
  std::uint32_t persist_id = 0;
  std::vector<PptText> texts;
};

struct DocumentLists {
  std::vector<ListedSlide> slides;
  std::map<std::uint32_t, std::uint32_t> notes;
};

DocumentLists document_lists(std::string_view stream, std::size_t document_offset) {
  DocumentLists lists;
  auto document = ppt_record_at(stream, document_offset);
  if (!document || document->type != ppt_record::kDocument) return lists;
  for_each_ppt_record(stream, document->body(), document->end(), [&](const PptRecord& list) {
    if (list.type != ppt_record::kSlideListWithText) return;
    bool slides = list.instance() == kSlideListOfSlides;
    if (!slides && list.instance() != kSlideListOfNotes) return;
    for_each_ppt_record(stream, list.body(), list.end(), [&](const PptRecord& atom) {
      std::string_view body = atom.body_in(stream);
      if (atom.type == ppt_record::kSlidePersistAtom && body.size() >= 4) {
        if (slides) {
          lists.slides.push_back({load_u32(body.data()), {}});
        } else if (body.size() >= kListedSlideIdOffset + 4) {
          lists.notes.emplace(load_u32(body.data() + kListedSlideIdOffset), load_u32(body.data()));
        }
      } else if (slides && !lists.slides.empty()) {
        collect_ppt_text(stream, atom.offset, atom.end(), lists.slides.back().texts);
      }
    });
  });
  return lists;
}

std::optional<PptRecord> persisted_record(std::string_view stream, const PptPersistedObjects& objects,
                                          std::uint32_t persist_id, std::uint16_t type) {
  auto found = objects.offsets.find(persist_id);
  if (found == objects.offsets.end()) return std::nullopt;
  auto record = ppt_record_at(stream, found->second);
  if (!record || record->type != type) return std::nullopt;
  return record;
}

// The notes text of a slide: none when the slide names no notes slide, a text when the one it
// names is missing.
std::expected<std::vector<PptText>, std::string> notes_texts(std::string_view stream, const PptRecord& slide,
                                                             const PptPersistedObjects& objects,
                                                             const DocumentLists& lists) {
  std::vector<PptText> notes;
  auto atom = first_ppt_child(stream, slide, ppt_record::kSlideAtom);
  if (!atom || atom->length < kNotesIdOffset + 4) return notes;
  std::uint32_t notes_id = load_u32(stream.data() + atom->body() + kNotesIdOffset);
  if (notes_id == 0) return notes;
  auto listed = lists.notes.find(notes_id);
  if (listed == lists.notes.end()) return std::unexpected("no notes slide for notes id " + std::to_string(notes_id));
  auto container = persisted_record(stream, objects, listed->second, ppt_record::kNotes);
  if (!container) return std::unexpected("no notes record for persist id " + std::to_string(listed->second));
  std::vector<PptText> texts;
  collect_ppt_text(stream, container->body(), container->end(), texts);
  for (PptText& text : texts) {
    if (text.type == PptTextType::notes) notes.push_back(std::move(text));
  }
  return notes;
}

bool is_title(PptTextType type) { return type == PptTextType::title || type == PptTextType::center_title; }

bool is_body(PptTextType type) {
  return type == PptTextType::body || type == PptTextType::half_body || type == PptTextType::quarter_body;
}

// A vertical tab breaks the line: two spaces and "\n", indented under a list item's marker.
std::string with_line_breaks(std::string_view paragraph, bool marked) {
  std::string out;
  std::size_t run = 0;
  for (std::size_t at = paragraph.find('\v'); at != std::string_view::npos; at = paragraph.find('\v', run)) {
    out.append(paragraph.substr(run, at - run));
    out += marked ? "  \n  " : "  \n";
    run = at + 1;
  }
  out.append(paragraph.substr(run));
  return out;
}

// Paragraphs end in "\r"; a vertical tab is a line break inside one.
std::string text_block(const PptText& text) {
  std::string out;
  std::size_t start = 0;
  bool marked = is_body(text.type);
  while (start <= text.text.size()) {
    std::size_t end = text.text.find('\r', start);
    if (end == std::string::npos) end = text.text.size();
    std::string paragraph = escape_slide_markdown(std::string_view(text.text).substr(start, end - start));
    if (paragraph.find('\v') != std::string::npos) paragraph = with_line_breaks(paragraph, marked);
    start = end + 1;
    if (util::is_blank(paragraph)) continue;
    if (!out.empty()) out += marked ? "\n" : "\n\n";
    out += marked ? "- " + paragraph : (reads_as_block_markup(paragraph) ? "\\" : "") + paragraph;
  }
  return out;
}

// "> **Notes:**" and a quoted line per notes paragraph with text, or nothing.
std::string notes_block(const std::vector<PptText>& notes) {
  std::string out;
  for (const PptText& text : notes) {
    std::size_t start = 0;
    while (start <= text.text.size()) {
      std::size_t end = text.text.find('\r', start);
      if (end == std::string::npos) end = text.text.size();
      std::string paragraph = clean_slide_text(std::string_view(text.text).substr(start, end - start));
      if (!paragraph.empty()) out += "\n> " + paragraph;
      start = end + 1;
    }
  }
  return out.empty() ? "" : "> **Notes:**" + out;
}

// What one slide is rendered from.
struct SlideSource {
  std::vector<PptText> texts;
  std::vector<PptText> notes;
  std::vector<std::string> comments;
  std::vector<std::string> problems, notes_problems, comments_problems;
};

RenderedSlide render_slide(std::size_t number, const SlideSource& source) {
  const std::vector<PptText>& texts = source.texts;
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
    if (index == title_index || texts[index].type == PptTextType::notes) continue;
    std::string block = text_block(texts[index]);
    if (!block.empty()) slide.markdown += "\n\n" + block;
  }
  std::string notes = notes_block(source.notes);
  if (!notes.empty()) slide.markdown += "\n\n" + notes;
  for (const std::string& comment : source.comments) slide.markdown += "\n\n" + comment;
  std::string prefix = "slide " + std::to_string(number) + ": ";
  for (const std::string& problem : source.problems) slide.warnings.push_back(prefix + "unreadable: " + problem);
  for (const std::string& problem : source.notes_problems) slide.warnings.push_back(prefix + "notes unreadable: " + problem);
  for (const std::string& problem : source.comments_problems) {
    slide.warnings.push_back(prefix + "comments unreadable: " + problem);
  }
  return slide;
}

// Adds what the slide container holds: the text of its drawing that the list did not give (text
// boxes, and placeholders' text written there too), its notes and its comments.
void read_slide_container(std::string_view stream, const PptRecord& container, const PptPersistedObjects& objects,
                          const DocumentLists& lists, SlideSource& source) {
  std::set<std::pair<PptTextType, std::string>> seen;
  for (const PptText& text : source.texts) seen.emplace(text.type, text.text);
  std::vector<PptText> drawn;
  collect_ppt_text(stream, container.body(), container.end(), drawn);
  for (PptText& text : drawn) {
    if (seen.emplace(text.type, text.text).second) source.texts.push_back(std::move(text));
  }
  auto notes = notes_texts(stream, container, objects, lists);
  if (notes) {
    source.notes = std::move(*notes);
  } else {
    source.notes_problems.push_back(std::move(notes.error()));
  }
  PptComments comments = read_ppt_comments(stream, container);
  source.comments = std::move(comments.blocks);
  source.comments_problems = std::move(comments.problems);
}

// The slides in the document's list. Found by a scan rather than through the edit chain, a list
// none of whose slides is there gives way to the slide containers in stream order.
std::vector<RenderedSlide> render_slides(std::string_view stream, const PptPersistedObjects& objects, bool scanned) {
  DocumentLists lists = objects.document ? document_lists(stream, *objects.document) : DocumentLists{};
  std::vector<std::optional<PptRecord>> containers;
  for (const ListedSlide& listed : lists.slides) {
    containers.push_back(persisted_record(stream, objects, listed.persist_id, ppt_record::kSlide));
  }
  if (scanned && std::none_of(containers.begin(), containers.end(), [](const auto& c) { return c.has_value(); })) {
    lists.slides.clear();
    containers.clear();
    for (std::size_t offset : objects.slides) {
      lists.slides.emplace_back();
      containers.push_back(ppt_record_at(stream, offset));
    }
  }
  std::vector<RenderedSlide> slides;
  for (std::size_t index = 0; index < lists.slides.size(); ++index) {
    SlideSource source;
    source.texts = std::move(lists.slides[index].texts);
    if (containers[index]) {
      read_slide_container(stream, *containers[index], objects, lists, source);
    } else {
      source.problems.push_back("no slide record for persist id " + std::to_string(lists.slides[index].persist_id));
    }
    slides.push_back(render_slide(slides.size() + 1, source));
  }
  return slides;
}

}  // namespace

std::expected<std::vector<RenderedSlide>, std::string> read_ppt_presentation(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  if (file->contains("EncryptedSummary") || file->contains("EncryptedPackage")) return std::unexpected(std::string("the presentation is encrypted"));
  auto stream = file->read_stream(kDocumentStream);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto user = read_current_user(*file);
  if (user && user->token == kEncryptedHeaderToken) return std::unexpected(std::string("the presentation is encrypted"));
  auto objects = user ? follow_ppt_edit_chain(*stream, user->edit_offset)
                      : std::expected<PptPersistedObjects, std::string>(std::unexpect, std::move(user.error()));
  if (objects) return render_slides(*stream, *objects, false);
  // A damaged or unusual chain: the slides are usually all there, in the stream's own order.
  std::vector<RenderedSlide> slides = render_slides(*stream, scan_ppt_persisted_objects(*stream), true);
  if (slides.empty()) return std::unexpected(std::move(objects.error()));
  return slides;
}

}  // namespace qw::convert
