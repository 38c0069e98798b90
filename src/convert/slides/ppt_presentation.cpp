#include "convert/slides/ppt_presentation.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "convert/package/byte_cursor.h"
#include "convert/package/compound_file.h"
#include "convert/slides/ppt_comments.h"
#include "convert/slides/ppt_persisted_objects.h"
#include "convert/slides/ppt_records.h"
#include "convert/slides/ppt_text_fonts.h"
#include "convert/slides/slide_markdown_text.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kDocumentStream = "PowerPoint Document";
constexpr std::string_view kCurrentUserStream = "Current User";
// Where a PowerPoint 95 file saved with a 97 copy keeps that copy.
constexpr std::string_view kDualStorage = "PP97_DUALSTORAGE";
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

std::expected<CurrentUser, std::string> read_current_user(std::expected<std::string, std::string> user) {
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

// PowerPoint 95 writes no CurrentUserAtom into its "Current User" stream, only the user's name
// after its length (four bytes), and its document stream holds no records of the 97 format.
bool is_powerpoint_95_user(std::string_view user) {
  if (user.size() < 4) return false;
  if (user.size() >= kPptHeaderSize && load_u16(user.data() + 2) == ppt_record::kCurrentUserAtom) return false;
  return load_u32(user.data()) == user.size() - 4;
}

// What the document container says: each slide's persist id with the text the list holds for its
// placeholders, the persist id of each notes slide by its notes id, and which fonts are Symbol.
struct ListedSlide {
  std::uint32_t persist_id = 0;
  std::vector<PptText> texts;
};

struct DocumentLists {
  std::vector<ListedSlide> slides;
  std::map<std::uint32_t, std::uint32_t> notes;
  PptSymbolFonts symbol_fonts;
};

DocumentLists document_lists(std::string_view stream, std::size_t document_offset) {
  DocumentLists lists;
  auto document = ppt_record_at(stream, document_offset);
  if (!document || document->type != ppt_record::kDocument) return lists;
  lists.symbol_fonts = ppt_symbol_fonts(stream, *document);
  for_each_ppt_record(stream, document->body(), document->end(), [&](const PptRecord& list) {
    if (list.type != ppt_record::kSlideListWithText) return;
    bool slides = list.instance() == kSlideListOfSlides;
    if (!slides && list.instance() != kSlideListOfNotes) return;
    // A slide's texts are the records between its SlidePersistAtom and the next, read together so
    // that each text keeps the type its TextHeaderAtom gives.
    std::optional<std::size_t> texts_begin;
    auto close_texts = [&](std::size_t texts_end) {
      if (texts_begin) collect_ppt_text(stream, *texts_begin, texts_end, lists.symbol_fonts, lists.slides.back().texts);
      texts_begin.reset();
    };
    std::size_t stop = for_each_ppt_record(stream, list.body(), list.end(), [&](const PptRecord& atom) {
      std::string_view body = atom.body_in(stream);
      if (atom.type != ppt_record::kSlidePersistAtom || body.size() < 4) return;
      if (slides) {
        close_texts(atom.offset);
        lists.slides.push_back({load_u32(body.data()), {}});
        texts_begin = atom.end();
      } else if (body.size() >= kListedSlideIdOffset + 4) {
        lists.notes.emplace(load_u32(body.data() + kListedSlideIdOffset), load_u32(body.data()));
      }
    });
    close_texts(stop);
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

// The notes slide a slide names: none when it names none, a text when the one it names is missing.
std::expected<std::optional<PptRecord>, std::string> named_notes(std::string_view stream, const PptRecord& slide,
                                                                 const PptPersistedObjects& objects,
                                                                 const DocumentLists& lists) {
  auto atom = first_ppt_child(stream, slide, ppt_record::kSlideAtom);
  if (!atom || atom->length < kNotesIdOffset + 4) return std::nullopt;
  std::uint32_t notes_id = load_u32(stream.data() + atom->body() + kNotesIdOffset);
  if (notes_id == 0) return std::nullopt;
  auto listed = lists.notes.find(notes_id);
  if (listed == lists.notes.end()) return std::unexpected("no notes slide for notes id " + std::to_string(notes_id));
  auto container = persisted_record(stream, objects, listed->second, ppt_record::kNotes);
  if (!container) return std::unexpected("no notes record for persist id " + std::to_string(listed->second));
  return container;
}

std::vector<PptText> notes_texts(std::string_view stream, const PptRecord& container,
                                 const PptSymbolFonts& symbol_fonts) {
  std::vector<PptText> texts;
  collect_ppt_text(stream, container.body(), container.end(), symbol_fonts, texts);
  std::vector<PptText> notes;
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
  std::size_t repeats = 0;  // further entries of the slide list naming the same slide record
  std::size_t notes_named_later = 0;  // later slides naming the same notes slide
  std::vector<std::string> drawing_problems, notes_problems, comments_problems;
};

RenderedSlide render_markdown(std::size_t number, const SlideSource& source) {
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
  if (source.repeats > 0) slide.warnings.push_back(repeated_slide_warning(number, source.repeats));
  // What is lost without the slide record is its drawing (with its notes and comments); the
  // list's text of the slide is still shown.
  for (const std::string& problem : source.drawing_problems) {
    slide.warnings.push_back(prefix + "drawing unreadable: " + problem);
  }
  if (source.notes_named_later > 0) {
    slide.warnings.push_back(prefix + "notes slide named by " + std::to_string(source.notes_named_later) +
                             " later slide(s) too, shown here only");
  }
  for (const std::string& problem : source.notes_problems) slide.warnings.push_back(prefix + "notes unreadable: " + problem);
  for (const std::string& problem : source.comments_problems) {
    slide.warnings.push_back(prefix + "comments unreadable: " + problem);
  }
  return slide;
}

// One slide to render: its list entry (none for a slide found by a scan), its record and the notes
// slide that record names. A notes slide several slides name is shown under the first of them only,
// so that a file cannot multiply its text by naming it again and again.
struct SlideEntry {
  std::optional<std::uint32_t> persist_id;
  std::optional<PptRecord> container;
  std::vector<PptText> texts;
  std::size_t repeats = 0;
  std::expected<std::optional<PptRecord>, std::string> notes = std::nullopt;
  bool notes_shown_earlier = false;
  std::size_t notes_named_later = 0;
};

// Adds what the slide container holds: the text of its drawing that the list did not give (text
// boxes, and placeholders' text written there too), its notes and its comments. Each text of the
// list stands for one placeholder, so it hides one equal text of the drawing at most: two shapes
// of the drawing with the same text are both kept.
void read_slide_container(std::string_view stream, const SlideEntry& entry, const PptSymbolFonts& symbol_fonts,
                          SlideSource& source) {
  std::map<std::pair<PptTextType, std::string>, std::size_t> listed;
  for (const PptText& text : source.texts) ++listed[{text.type, text.text}];
  std::vector<PptText> drawn;
  collect_ppt_text(stream, entry.container->body(), entry.container->end(), symbol_fonts, drawn);
  for (PptText& text : drawn) {
    auto same = listed.find({text.type, text.text});
    if (same != listed.end() && same->second > 0) {
      --same->second;
      continue;
    }
    source.texts.push_back(std::move(text));
  }
  if (!entry.notes) {
    source.notes_problems.push_back(entry.notes.error());
  } else if (*entry.notes && !entry.notes_shown_earlier) {
    source.notes = notes_texts(stream, **entry.notes, symbol_fonts);
  }
  source.notes_named_later = entry.notes_named_later;
  PptComments comments = read_ppt_comments(stream, *entry.container);
  source.comments = std::move(comments.blocks);
  source.comments_problems = std::move(comments.problems);
}

// The slides of the document's list, a slide record named again (under its own persist id or
// another one) counted on its first entry. Found by a scan rather than through the edit chain, a
// list none of whose slides is there gives way to the slide containers in stream order.
std::vector<SlideEntry> slide_entries(std::string_view stream, const PptPersistedObjects& objects,
                                      std::vector<ListedSlide> listed, bool scanned) {
  std::vector<SlideEntry> entries;
  std::map<std::uint32_t, std::size_t> entry_of_id;
  std::map<std::size_t, std::size_t> entry_of_record;
  bool any_record = false;
  for (ListedSlide& slide : listed) {
    auto container = persisted_record(stream, objects, slide.persist_id, ppt_record::kSlide);
    auto by_id = entry_of_id.find(slide.persist_id);
    auto by_record = container ? entry_of_record.find(container->offset) : entry_of_record.end();
    if (by_id != entry_of_id.end() || by_record != entry_of_record.end()) {
      ++entries[by_id != entry_of_id.end() ? by_id->second : by_record->second].repeats;
      continue;
    }
    entry_of_id.emplace(slide.persist_id, entries.size());
    if (container) entry_of_record.emplace(container->offset, entries.size());
    any_record = any_record || container.has_value();
    entries.push_back({slide.persist_id, container, std::move(slide.texts)});
  }
  if (scanned && !any_record) {
    entries.clear();
    for (std::size_t offset : objects.slides) entries.push_back({std::nullopt, ppt_record_at(stream, offset), {}});
  }
  return entries;
}

// Resolves the notes slide of each entry, marking a notes record that an earlier entry names.
void name_notes(std::string_view stream, const PptPersistedObjects& objects, const DocumentLists& lists,
                std::vector<SlideEntry>& entries) {
  std::map<std::size_t, std::size_t> first_entry_of_notes;  // notes record offset → entry
  for (std::size_t index = 0; index < entries.size(); ++index) {
    SlideEntry& entry = entries[index];
    if (!entry.container) continue;
    entry.notes = named_notes(stream, *entry.container, objects, lists);
    if (!entry.notes || !*entry.notes) continue;
    auto [first, inserted] = first_entry_of_notes.emplace((*entry.notes)->offset, index);
    if (inserted) continue;
    entry.notes_shown_earlier = true;
    ++entries[first->second].notes_named_later;
  }
}

// A "PowerPoint Document" stream with the current-user record that points into it.
struct DocumentStream {
  std::string stream;
  std::expected<CurrentUser, std::string> user;
};

}  // namespace

struct PptPresentation::Impl {
  std::string stream;
  std::vector<SlideEntry> slides;
  PptSymbolFonts symbol_fonts;

  Impl(std::string document_stream, const PptPersistedObjects& objects, bool scanned)
      : stream(std::move(document_stream)) {
    DocumentLists lists;
    if (objects.document) lists = document_lists(stream, *objects.document);
    slides = slide_entries(stream, objects, std::move(lists.slides), scanned);
    name_notes(stream, objects, lists, slides);
    symbol_fonts = std::move(lists.symbol_fonts);
  }
};

PptPresentation::PptPresentation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PptPresentation::PptPresentation(PptPresentation&&) noexcept = default;
PptPresentation& PptPresentation::operator=(PptPresentation&&) noexcept = default;
PptPresentation::~PptPresentation() = default;

std::expected<PptPresentation, std::string> PptPresentation::open(std::string_view bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::unexpected(std::move(file.error()));
  if (file->contains("EncryptedSummary") || file->contains("EncryptedPackage")) return std::unexpected(std::string("the presentation is encrypted"));
  auto top_level = file->read_stream(kDocumentStream);
  if (!top_level) return std::unexpected(std::move(top_level.error()));
  auto top_level_user = file->read_stream(kCurrentUserStream);
  bool powerpoint_95 = top_level_user && is_powerpoint_95_user(*top_level_user);
  auto copy = file->read_stream_in_storage(kDualStorage, kDocumentStream);
  if (powerpoint_95 && !copy) {
    return std::unexpected(std::string("this is a PowerPoint 95 presentation without a PowerPoint 97 copy, which is not read"));
  }
  std::vector<DocumentStream> documents;
  if (!powerpoint_95) documents.push_back({std::move(*top_level), read_current_user(std::move(top_level_user))});
  if (copy) {
    auto user = read_current_user(file->read_stream_in_storage(kDualStorage, kCurrentUserStream));
    if (!user && !documents.empty()) user = documents.front().user;
    documents.push_back({std::move(*copy), std::move(user)});
  }
  for (const DocumentStream& document : documents) {
    if (document.user && document.user->token == kEncryptedHeaderToken) return std::unexpected(std::string("the presentation is encrypted"));
  }
  std::optional<std::string> chain_failure;
  for (DocumentStream& document : documents) {
    auto objects = document.user ? follow_ppt_edit_chain(document.stream, document.user->edit_offset)
                                 : std::expected<PptPersistedObjects, std::string>(std::unexpect, document.user.error());
    if (objects) return PptPresentation(std::make_unique<Impl>(std::move(document.stream), *objects, false));
    if (!chain_failure) chain_failure = std::move(objects.error());
  }
  // A damaged or unusual chain: the slides are usually all there, in the stream's own order.
  for (DocumentStream& document : documents) {
    PptPersistedObjects scanned = scan_ppt_persisted_objects(document.stream);
    auto impl = std::make_unique<Impl>(std::move(document.stream), scanned, true);
    if (!impl->slides.empty()) return PptPresentation(std::move(impl));
  }
  return std::unexpected(std::move(*chain_failure));
}

std::size_t PptPresentation::slide_count() const { return impl_->slides.size(); }

RenderedSlide PptPresentation::render_slide(std::size_t position) const {
  const SlideEntry& entry = impl_->slides[position];
  SlideSource source;
  source.texts = entry.texts;
  source.repeats = entry.repeats;
  if (entry.container) {
    read_slide_container(impl_->stream, entry, impl_->symbol_fonts, source);
  } else {
    source.drawing_problems.push_back("no slide record for persist id " + std::to_string(entry.persist_id.value_or(0)));
  }
  return render_markdown(position + 1, source);
}

}  // namespace qw::convert
