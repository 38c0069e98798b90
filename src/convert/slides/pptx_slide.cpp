/*
 * Renders one parsed slide as Markdown: a heading, the visible shapes in document order, speaker
 * notes, then comments. Each shape goes to a renderer for its kind; text shapes first have their
 * placeholder resolved against the layout and master, which supply inherited list styles. Tables
 * are built here, while charts and diagrams are loaded from related parts. Parts that cannot be
 * read cost only their own block: the block functions collect warnings in shared state, and
 * render() appends them once all blocks are made.
 */
#include "convert/slides/pptx_slide.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "convert/slides/chart_markdown.h"
#include "convert/slides/diagram_markdown.h"
#include "convert/slides/slide_markdown_text.h"
#include "convert/slides/slide_paragraphs.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

// Stands in for a missing type attribute both when placeholders are indexed and when a shape's own
// type is resolved, so the two sides match.
constexpr std::string_view kDefaultPlaceholderType = "obj";

struct Placeholder {
  std::string type;
  std::optional<std::string> index;
};

// The warnings of one slide, kept apart by kind because they are reported in a fixed order.
struct SlideWarnings {
  std::vector<std::string> notes;
  // Also consulted by comment_blocks, which adds the authors' problem only while this is empty.
  std::vector<std::string> comments;
  std::vector<std::string> objects;
  std::vector<std::string> unknown_kinds;
  // Counts frames, whereas unknown_kinds holds each name once.
  std::size_t unknown_count = 0;
};

// The non-visual properties (p:cNvPr) of a shape, a picture, a frame or a group.
std::optional<XmlElement> shape_properties(const XmlElement& shape) {
  for (const XmlElement& child : shape.children()) {
    // The wrapper's name differs by element (nvSpPr, nvPicPr, nvGrpSpPr and so on), so the prefix
    // is matched. The first such child decides, even when it has no cNvPr.
    if (child.local_name().starts_with("nv")) return child.child("cNvPr");
  }
  return std::nullopt;
}

std::optional<XmlElement> placeholder_element(const XmlElement& shape) {
  for (const XmlElement& child : shape.children()) {
    if (!child.local_name().starts_with("nv")) continue;
    if (auto application = child.child("nvPr")) return application->child("ph");
  }
  return std::nullopt;
}

bool is_hidden(const XmlElement& shape) {
  auto properties = shape_properties(shape);
  if (!properties) return false;
  auto hidden = properties->attribute("hidden");
  return hidden == "1" || hidden == "true";
}

std::string description_of(const XmlElement& shape) {
  auto properties = shape_properties(shape);
  return properties ? std::string(properties->attribute("descr").value_or("")) : std::string();
}

// Whether shape_block can make anything of the element. The rest of a shape tree (its own
// properties, extensions, unknown elements) is no shape and costs nothing to skip.
bool is_shape(const XmlElement& element) {
  return element.is("sp") || element.is("pic") || element.is("graphicFrame") || element.is("cxnSp") ||
         element.is("contentPart");
}

// Calls visit(shape) for every shape of a shape tree, depth-first in document order, groups opened
// in place. Hidden shapes and groups are left out with all they hold. Walked in place, so a tree
// of millions of elements that are no shapes costs no memory.
template <class Visit>
void for_each_visible_shape(const XmlElement& tree, Visit&& visit) {
  // One iterator per open level, so the stack grows with the nesting of groups and not with the
  // number of shapes.
  std::vector<XmlElementRange::iterator> open;
  open.push_back(tree.children().begin());
  while (!open.empty()) {
    if (open.back() == std::default_sentinel) {
      open.pop_back();
      continue;
    }
    XmlElement shape = *open.back();
    // Advanced before a group is pushed, because back() then refers to the group's children. When
    // those run out, the pop resumes at the group's next sibling.
    ++open.back();
    if (shape.is("grpSp")) {
      if (!is_hidden(shape)) open.push_back(shape.children().begin());
    } else if (is_shape(shape) && !is_hidden(shape)) {
      visit(shape);
    }
  }
}

// The placeholders of a layout or master by index and by type, the first of each kept.
class PlaceholderIndex {
 public:
  // A null part, as when a layout could not be loaded, gives an empty index whose lookups find
  // nothing.
  explicit PlaceholderIndex(const XmlTree* part) {
    auto tree = part ? part->root().descendant("spTree") : std::nullopt;
    if (!tree) return;
    for (const XmlElement& shape : tree->descendants("sp")) {
      auto element = placeholder_element(shape);
      if (!element) continue;
      // emplace leaves an existing key alone, which is what keeps the first placeholder. A shape
      // with an index is filed under its type as well, since masters are searched by type.
      if (auto index = element->attribute("idx")) by_index_.emplace(*index, shape);
      by_type_.emplace(element->attribute("type").value_or(kDefaultPlaceholderType), shape);
    }
  }

  // The shape filling the same placeholder: by index when one is given, else by type.
  std::optional<XmlElement> find(const std::optional<std::string>& index, std::string_view type) const {
    // The choice of map is final: an index that matches nothing is not tried again by type.
    const auto& map = index ? by_index_ : by_type_;
    auto found = map.find(index ? std::string_view(*index) : type);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Keys are views into the part's tree, which outlives the index.
  std::map<std::string_view, XmlElement> by_index_;
  std::map<std::string_view, XmlElement> by_type_;
};

// Masters hold one title, body, date, footer and slide-number placeholder each.
std::string_view master_type(std::string_view type) {
  if (type == "title" || type == "ctrTitle") return "title";
  if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") return type;
  return "body";
}

// Serves a single render() call, since its warnings accumulate. The source and the archive are
// held by reference and must outlive it.
class SlideRenderer {
 public:
  SlideRenderer(const PptxSlideSource& source, ZipReader& archive)
      : source_(source), archive_(archive), layout_(source.layout), master_(source.master) {}

  RenderedSlide render();

 private:
  std::optional<Placeholder> placeholder_of(const XmlElement& shape) const;
  ParagraphStyle paragraph_style(const XmlElement& text_body, const std::optional<Placeholder>& placeholder) const;
  std::string shape_block(const XmlElement& shape);
  std::string frame_block(const XmlElement& frame);
  std::string related_part_block(const XmlElement& reference, bool chart);
  std::string notes_block();
  std::vector<std::string> comment_blocks();
  std::string warning(std::string_view what, std::string_view error) const {
    return "slide " + std::to_string(source_.number) + ": " + std::string(what) + ": " + std::string(error);
  }

  const PptxSlideSource& source_;
  ZipReader& archive_;
  PlaceholderIndex layout_;
  PlaceholderIndex master_;
  SlideWarnings warnings_;
};

// Resolves the type in three steps: the shape's own attribute, the layout placeholder with the
// same index, then the default. A shape giving only idx 1, on a layout whose idx 1 is a "body",
// becomes a "body" and so gets that type's bullets and master style.
std::optional<Placeholder> SlideRenderer::placeholder_of(const XmlElement& shape) const {
  auto element = placeholder_element(shape);
  if (!element) return std::nullopt;
  Placeholder placeholder;
  if (auto index = element->attribute("idx")) placeholder.index = std::string(*index);
  if (auto type = element->attribute("type")) {
    placeholder.type = std::string(*type);
  } else if (auto layout_shape = placeholder.index ? layout_.find(placeholder.index, "")
                                                   : std::nullopt) {
    // Given only by its index, a placeholder takes the type of the layout's one.
    auto layout_element = placeholder_element(*layout_shape);
    // The element is dereferenced unchecked because PlaceholderIndex files only shapes that have
    // one.
    placeholder.type = std::string(layout_element->attribute("type").value_or(kDefaultPlaceholderType));
  } else {
    placeholder.type = std::string(kDefaultPlaceholderType);
  }
  return placeholder;
}

// Gathers list styles from the nearest to the most general: the text body's own, the layout
// placeholder's, the master placeholder's, then the master's text styles. The order of these steps
// is the order in the list, so a new source has to be added at its rank. Text outside a
// placeholder gets just its own.
ParagraphStyle SlideRenderer::paragraph_style(const XmlElement& text_body,
                                              const std::optional<Placeholder>& placeholder) const {
  ParagraphStyle style;
  style.relationships = source_.relationships;
  if (auto own = text_body.child("lstStyle")) style.inherited.push_back(*own);
  if (!placeholder) return style;
  // Subtitles are left out here, although master_type sends them to the master's body styles.
  style.bullets_by_default = placeholder->type == "body" || placeholder->type == "obj";
  auto add_list_style = [&style](const std::optional<XmlElement>& shape) {
    if (!shape) return;
    auto body = shape->child("txBody");
    auto list = body ? body->child("lstStyle") : std::nullopt;
    if (list) style.inherited.push_back(*list);
  };
  add_list_style(layout_.find(placeholder->index, placeholder->type));
  std::string_view in_master = master_type(placeholder->type);
  // Searched by type alone, because the index on the slide is matched against the layout's
  // numbering.
  add_list_style(master_.find(std::nullopt, in_master));
  if (source_.master != nullptr) {
    if (auto styles = source_.master->root().child("txStyles")) {
      // A "ctrTitle" takes titleStyle, a "subTitle" bodyStyle and a "ftr" otherStyle.
      auto text_style = styles->child(in_master == "title" ? "titleStyle" : in_master == "body" ? "bodyStyle" : "otherStyle");
      if (text_style) style.inherited.push_back(*text_style);
    }
  }
  return style;
}

std::string table_cell(const XmlElement& cell) {
  auto covered = [&cell](std::string_view flag) {
    auto value = cell.attribute(flag);
    return value == "1" || value == "true";
  };
  // A cell covered by a merge still returns an entry, an empty one, so the cells after it keep
  // their columns.
  if (covered("hMerge") || covered("vMerge")) return "";
  auto body = cell.child("txBody");
  if (!body) return "";
  std::string out;
  for (const XmlElement& paragraph : body->children("p")) {
    std::string text = clean_slide_text(paragraph_plain_text(paragraph));
    if (text.empty()) continue;
    // A Markdown table row has to stay on one line, so paragraphs are joined by a break tag
    // instead of a newline.
    if (!out.empty()) out += "<br>";
    for (char c : text) {
      // An unescaped bar would end the cell early and shift the rest of the row.
      if (c == '|') out += '\\';
      out += c;
    }
  }
  return out;
}

std::string table_block(const XmlElement& table) {
  std::vector<std::vector<std::string>> rows;
  bool any_text = false;
  for (const XmlElement& row : table.children("tr")) {
    std::vector<std::string> cells;
    for (const XmlElement& cell : row.children("tc")) {
      cells.push_back(table_cell(cell));
      any_text = any_text || !cells.back().empty();
    }
    rows.push_back(std::move(cells));
  }
  // A table without any text gives an empty string, which render() drops, rather than a grid of
  // blank cells.
  return any_text ? markdown_table(rows) : "";
}

std::string italic_block(std::string_view text) { return text.empty() ? "" : "*" + std::string(text) + "*"; }

// Loads the part a chart or diagram frame points to and renders it. The two name their
// relationship by different attributes, "id" for a chart and "dm" for a diagram's data. On failure
// the block is empty and a warning is kept, so the rest of the slide still renders.
std::string SlideRenderer::related_part_block(const XmlElement& reference, bool chart) {
  std::string_view id = reference.prefixed_attribute(chart ? "id" : "dm").value_or("");
  const PackageRelationship* relationship = source_.relationships->by_id(id);
  if (relationship == nullptr || relationship->external) {
    warnings_.objects.push_back(warning("chart or diagram unreadable", "no part for relationship " + std::string(id)));
    return "";
  }
  auto part = read_xml_part(archive_, relationship->target);
  if (!part) {
    warnings_.objects.push_back(warning("chart or diagram unreadable", part.error()));
    return "";
  }
  return chart ? render_chart(*part) : render_diagram(*part);
}

// Chooses by the kind of graphic. Tables, charts and diagrams are rendered from their content and
// their description is not used. An embedded object shows its description, or else its program
// name. Any other kind shows its description, and is counted as skipped only when it has none.
std::string SlideRenderer::frame_block(const XmlElement& frame) {
  auto graphic = frame.child("graphic");
  auto data = graphic ? graphic->child("graphicData") : std::nullopt;
  std::string_view uri = data ? data->attribute("uri").value_or("") : "";
  // Takes the last path segment, so a URI ending in "/2006/chart" gives "chart"; one without a
  // slash is used whole.
  std::string_view kind = uri.substr(uri.rfind('/') == std::string_view::npos ? 0 : uri.rfind('/') + 1);
  std::string description = description_of(frame);
  if (data && kind == "table") {
    auto table = data->child("tbl");
    return table ? table_block(*table) : "";
  }
  if (data && (kind == "chart" || kind == "diagram")) {
    auto reference = data->child(kind == "chart" ? "chart" : "relIds");
    return reference ? related_part_block(*reference, kind == "chart") : "";
  }
  if (data && kind == "ole") {
    if (!description.empty()) return italic_block(escape_slide_markdown(description));
    auto object = data->descendant("oleObj");
    std::string_view program = object ? object->attribute("progId").value_or("") : "";
    std::string text = program.empty() ? "Embedded object" : "Embedded object (" + std::string(program) + ")";
    return italic_block(escape_slide_markdown(text));
  }
  if (!description.empty()) return italic_block(escape_slide_markdown(description));
  ++warnings_.unknown_count;
  std::string name = uri.empty() ? "graphicFrame" : std::string(uri);
  // Three skipped frames of two kinds are reported as 3 frames with two names, in the order first
  // met.
  if (std::find(warnings_.unknown_kinds.begin(), warnings_.unknown_kinds.end(), name) == warnings_.unknown_kinds.end()) {
    warnings_.unknown_kinds.push_back(std::move(name));
  }
  return "";
}

// An element handled here must also be named in is_shape, or the walk drops it before it gets this
// far. An empty result means there is nothing to show.
std::string SlideRenderer::shape_block(const XmlElement& shape) {
  if (shape.is("sp")) {
    auto body = shape.child("txBody");
    return body ? render_paragraphs(*body, paragraph_style(*body, placeholder_of(shape))) : "";
  }
  if (shape.is("pic")) return italic_block(clean_slide_text(description_of(shape)));
  if (shape.is("graphicFrame")) return frame_block(shape);
  // Connectors and ink carry no text; a description is all they offer. The rest of a shape tree
  // (its own properties, extensions) is no shape.
  if (shape.is("cxnSp") || shape.is("contentPart")) return italic_block(clean_slide_text(description_of(shape)));
  return "";
}

// Quotes the text of the first body placeholder on the notes slide; its other shapes, such as a
// slide number, are passed over. A slide without notes gives an empty string and no warning.
std::string SlideRenderer::notes_block() {
  const PackageRelationship* relationship = source_.relationships->first_of("notesSlide");
  if (relationship == nullptr) return "";
  auto notes = read_xml_part(archive_, relationship->target);
  if (!notes) {
    warnings_.notes.push_back(warning("notes unreadable", notes.error()));
    return "";
  }
  std::string out;
  auto tree = notes->root().descendant("spTree");
  if (!tree) return "";
  for (const XmlElement& shape : tree->descendants("sp")) {
    auto element = placeholder_element(shape);
    auto body = shape.child("txBody");
    if (!element || element->attribute("type") != "body" || !body) continue;
    for (const XmlElement& paragraph : body->children("p")) {
      std::string text = clean_slide_text(paragraph_plain_text(paragraph));
      // Each paragraph brings its own line start and quote mark, so the label can be put in front
      // once it is known that there is text.
      if (!text.empty()) out += "\n> " + text;
    }
    break;
  }
  return out.empty() ? "" : "> **Notes:**" + out;
}

// Takes the comments parts in the order of the slide's relationships. One that cannot be read
// leaves a warning, and the next is still tried.
std::vector<std::string> SlideRenderer::comment_blocks() {
  std::vector<std::string> blocks;
  for (const PackageRelationship& relationship : source_.relationships->list()) {
    if (!relationship.is("comments") || relationship.external) continue;
    auto comments = read_xml_part(archive_, relationship.target);
    if (!comments) {
      warnings_.comments.push_back(warning("comments unreadable", comments.error()));
      continue;
    }
    // Reached only once a comments part has been read, so a slide without comments does not
    // mention the authors. The check for an empty list also keeps several comments parts from
    // repeating the message.
    if (source_.authors_problem && warnings_.comments.empty()) {
      warnings_.comments.push_back(warning("comments unreadable", *source_.authors_problem));
    }
    std::vector<std::string> rendered = render_comments(*comments, *source_.authors);
    blocks.insert(blocks.end(), rendered.begin(), rendered.end());
  }
  return blocks;
}

bool is_title(const std::optional<Placeholder>& placeholder) {
  return placeholder && (placeholder->type == "title" || placeholder->type == "ctrTitle");
}

// Dates, footers, slide numbers and headers are left out of the slide's text. master_type passes
// the same four types through unchanged.
bool is_margin_placeholder(const std::optional<Placeholder>& placeholder) {
  return placeholder && (placeholder->type == "dt" || placeholder->type == "ftr" || placeholder->type == "sldNum" ||
                         placeholder->type == "hdr");
}

// Builds the blocks first and the warnings last, because making the blocks is what fills
// warnings_. Only the second walk calls shape_block; calling it in both would record object
// warnings and skipped frames twice.
RenderedSlide SlideRenderer::render() {
  RenderedSlide slide;
  auto tree = source_.slide->root().descendant("spTree");
  auto placeholder_of_shape = [this](const XmlElement& shape) {
    return shape.is("sp") ? placeholder_of(shape) : std::nullopt;
  };
  // Two walks over the shapes, so that none of them is kept: the first finds the title.
  std::optional<std::size_t> title_shape;
  std::size_t position = 0;
  if (tree) {
    for_each_visible_shape(*tree, [&](const XmlElement& shape) {
      // Counted before any early return, so that a shape has the same number in both walks. That
      // number is how the second walk recognises the title.
      std::size_t index = position++;
      if (title_shape || !is_title(placeholder_of_shape(shape))) return;
      auto body = shape.child("txBody");
      if (!body) return;
      std::string text = text_body_plain_text(*body);
      // A blank title is passed over and a later one may serve. Once one is chosen, further title
      // placeholders appear as ordinary blocks.
      if (util::is_blank(text)) return;
      slide.title = std::move(text);
      title_shape = index;
    });
  }
  std::vector<std::string> blocks;
  blocks.push_back("## " + (slide.title ? clean_slide_text(*slide.title) : "Slide " + std::to_string(source_.number)));
  position = 0;
  if (tree) {
    for_each_visible_shape(*tree, [&](const XmlElement& shape) {
      std::size_t index = position++;
      // When no title was found, title_shape is empty and equals no index, so no shape is left out
      // on its account.
      if (index == title_shape || is_margin_placeholder(placeholder_of_shape(shape))) return;
      // A placeholder holding only spaces gives no block either.
      std::string block = shape_block(shape);
      if (!util::is_blank(block)) blocks.push_back(std::move(block));
    });
  }
  std::string notes = notes_block();
  if (!notes.empty()) blocks.push_back(std::move(notes));
  for (std::string& comment : comment_blocks()) blocks.push_back(std::move(comment));

  for (std::size_t index = 0; index < blocks.size(); ++index) {
    // The blank line keeps Markdown from merging neighbouring blocks into one paragraph.
    if (index > 0) slide.markdown += "\n\n";
    slide.markdown += blocks[index];
  }
  // Problems met before rendering, with the slide's relationships, layout or master, come ahead of
  // those found while making the blocks.
  for (const std::string& problem : source_.problems) slide.warnings.push_back(warning("unreadable", problem));
  for (auto* list : {&warnings_.notes, &warnings_.comments, &warnings_.objects}) {
    slide.warnings.insert(slide.warnings.end(), list->begin(), list->end());
  }
  if (warnings_.unknown_count > 0) {
    std::string names;
    for (const std::string& name : warnings_.unknown_kinds) names += (names.empty() ? "" : ", ") + name;
    slide.warnings.push_back(std::to_string(warnings_.unknown_count) + " graphic frame(s) of unknown type skipped: " + names);
  }
  return slide;
}

}  // namespace

RenderedSlide render_pptx_slide(const PptxSlideSource& source, ZipReader& archive) {
  return SlideRenderer(source, archive).render();
}

}  // namespace qw::convert
