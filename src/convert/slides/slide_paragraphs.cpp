/*
 * Turns the paragraphs of a text body into Markdown, or into plain text. For Markdown, each
 * paragraph is cut into spans of equal formatting and line breaks, its level and bullet are worked
 * out from its own properties and the inherited list styles, and the spans are then written behind
 * the matching marker. The plain text path shares only the reading of runs, so it carries no
 * escaping, bullets or links.
 */
#include "convert/slides/slide_paragraphs.h"

#include <optional>

#include "convert/slides/slide_markdown_text.h"
#include "convert/symbol_font.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

constexpr std::size_t kLevels = 9;  // a:lvl1pPr … a:lvl9pPr

// "unset" means nothing was said and the search goes on to the next style; "off" is an explicit
// answer that stops it.
enum class Bullet { unset, off, character, numbered };

// One run of text with the formatting the Markdown keeps, or a number of line breaks in a row.
struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
  std::optional<std::string> link;
  std::size_t line_breaks = 0;

  // Spans of line breaks never match, so text on either side of a break is not joined.
  bool same_format(const Span& other) const {
    return line_breaks == 0 && other.line_breaks == 0 && bold == other.bold && italic == other.italic &&
           link == other.link;
  }
};

bool is_on(std::optional<std::string_view> flag) { return flag == "1" || flag == "true"; }

Bullet bullet_of(const XmlElement& properties) {
  // The first bullet element found decides; other children are passed over.
  for (const XmlElement& child : properties.children()) {
    if (child.is("buNone")) return Bullet::off;
    if (child.is("buAutoNum")) return Bullet::numbered;
    if (child.is("buChar") || child.is("buBlip")) return Bullet::character;
  }
  return Bullet::unset;
}

std::size_t level_of(const XmlElement& paragraph) {
  auto properties = paragraph.child("pPr");
  if (!properties) return 0;
  std::string_view level = properties->attribute("lvl").value_or("0");
  std::size_t value = 0;
  for (char c : level) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::size_t>(c - '0');
    // Clamps to the deepest level and returns before the value can grow large enough to overflow:
    // "12" reaches 12 and gives 8. A non-digit met before that gives level 0.
    if (value >= kLevels) return kLevels - 1;
  }
  return value;
}

// The paragraph's own setting comes first, then the inherited styles in their given order. Levels
// count from 0 but the style names from 1, so level 0 looks up "lvl1pPr".
Bullet effective_bullet(const XmlElement& paragraph, std::size_t level, const ParagraphStyle& style) {
  if (auto properties = paragraph.child("pPr")) {
    Bullet own = bullet_of(*properties);
    if (own != Bullet::unset) return own;
  }
  std::string level_name = "lvl" + std::to_string(level + 1) + "pPr";
  for (const XmlElement& list_style : style.inherited) {
    auto properties = list_style.child(level_name);
    if (!properties) continue;
    Bullet inherited = bullet_of(*properties);
    if (inherited != Bullet::unset) return inherited;
  }
  return Bullet::unset;
}

std::optional<std::string> external_link(const XmlElement& run_properties, const ParagraphStyle& style) {
  auto click = run_properties.child("hlinkClick");
  if (!click || style.relationships == nullptr) return std::nullopt;
  const PackageRelationship* target = style.relationships->by_id(click->prefixed_attribute("id").value_or(""));
  // Only targets outside the package become links; a run pointing at an internal part keeps its
  // text without one.
  if (target == nullptr || !target->external) return std::nullopt;
  return target->target;
}

// The text of a run (a:r or a:fld), its characters read through the Symbol encoding where the run
// says the Symbol font draws them: all of them for a:latin, the private-use forms of inserted
// symbols for a:sym.
std::string run_text(const XmlElement& run) {
  auto text = run.child("t");
  if (!text) return "";
  auto properties = run.child("rPr");
  // Dereferences the run properties, so each call below is made only after they are known to
  // exist.
  auto names_symbol = [&](std::string_view font) {
    auto typeface = properties->child(font);
    return typeface && is_symbol_font(typeface->attribute("typeface").value_or(""));
  };
  // Tested before "sym", so a run naming the Symbol font in both is read with every code mapped.
  if (properties && names_symbol("latin")) return symbol_font_text(text->text(), SymbolFontScope::every_code);
  if (properties && names_symbol("sym")) return symbol_font_text(text->text(), SymbolFontScope::private_use_only);
  return std::string(text->text());
}

std::vector<Span> spans_of(const XmlElement& paragraph, const ParagraphStyle& style) {
  std::vector<Span> spans;
  for (const XmlElement& child : paragraph.children()) {
    if (child.is("br")) {
      // Consecutive breaks share one span whose count grows.
      if (spans.empty() || spans.back().line_breaks == 0) spans.push_back({});
      ++spans.back().line_breaks;
      continue;
    }
    if (!child.is("r") && !child.is("fld")) continue;
    Span span;
    span.text = run_text(child);
    if (auto properties = child.child("rPr")) {
      span.bold = is_on(properties->attribute("b"));
      span.italic = is_on(properties->attribute("i"));
      span.link = external_link(*properties, style);
    }
    // Joins neighbouring runs of equal formatting, so bold "ab" and "cd" become "**abcd**" and not
    // "**ab****cd**".
    if (!spans.empty() && spans.back().same_format(span)) {
      spans.back().text += span.text;
    } else {
      spans.push_back(std::move(span));
    }
  }
  return spans;
}

// The length of the white space at the start of `text`, or at its end when `from_end`.
std::size_t white_space_edge(std::string_view text, bool from_end) {
  std::string_view trimmed = util::trim_white_space(text);
  if (trimmed.empty()) return text.size();
  // The trimmed view points into the same buffer, so the pointer difference is the leading length.
  // For "  hi " the start is 2 and the end is 5 - 2 - 2 = 1.
  std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
  return from_end ? text.size() - start - trimmed.size() : start;
}

// A bare space would end the link destination in Markdown, so it is percent-encoded.
std::string link_target(std::string_view target) {
  std::string out;
  for (char c : target) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

std::string render_span(const Span& span) {
  // Blank text gets no markers. Returning here also matters for the lengths below, since both
  // edges of a blank text equal its full size.
  if (util::is_blank(span.text)) return span.text;
  std::size_t lead = white_space_edge(span.text, false);
  std::size_t tail = white_space_edge(span.text, true);
  std::string_view core = std::string_view(span.text).substr(lead, span.text.size() - lead - tail);
  std::string text = escape_slide_markdown(core);
  // Emphasis markers must touch the text to be recognised, so the outer white space stays outside
  // them: bold " hi " becomes " **hi** ". The link goes on last and encloses the emphasis.
  if (span.bold) text = "**" + text + "**";
  if (span.italic) text = "*" + text + "*";
  if (span.link) text = "[" + text + "](" + link_target(*span.link) + ")";
  return span.text.substr(0, lead) + text + span.text.substr(span.text.size() - tail);
}

std::string indent(std::size_t count) { return std::string(2 * count, ' '); }

}  // namespace

std::string render_paragraphs(const XmlElement& text_body, const ParagraphStyle& style) {
  std::string out;
  bool first = true;
  bool previous_marked = false;
  for (const XmlElement& paragraph : text_body.children("p")) {
    std::vector<Span> spans = spans_of(paragraph, style);
    // A paragraph without runs or breaks is skipped before any state changes, so list items on
    // both sides of it still count as neighbours.
    if (spans.empty()) continue;
    std::size_t level = level_of(paragraph);
    Bullet bullet = effective_bullet(paragraph, level, style);
    if (bullet == Bullet::unset) bullet = style.bullets_by_default ? Bullet::character : Bullet::off;
    bool marked = bullet != Bullet::off;
    std::string text;
    for (const Span& span : spans) {
      if (span.line_breaks == 0) text += render_span(span);
      // Two spaces before the newline make a hard break. In a list item the next line is indented
      // one level deeper than the marker, so it stays part of that item.
      for (std::size_t i = 0; i < span.line_breaks; ++i) text += "  \n" + (marked ? indent(level + 1) : "");
    }
    // Neighbouring list items are one newline apart; any other pair needs a blank line to remain
    // separate blocks.
    if (!first) out += marked && previous_marked ? "\n" : "\n\n";
    if (marked) {
      // Every numbered item is written as "1. ", since Markdown renderers count on from the first
      // item.
      out += indent(level) + (bullet == Bullet::numbered ? "1. " : "- ") + text;
    } else {
      out += (reads_as_block_markup(text) ? "\\" : "") + text;
    }
    first = false;
    previous_marked = marked;
  }
  return out;
}

std::string paragraph_plain_text(const XmlElement& paragraph) {
  std::string out;
  for (const XmlElement& child : paragraph.children()) {
    if (child.is("br")) {
      out += '\n';
    } else if (child.is("r") || child.is("fld")) {
      out += run_text(child);
    }
  }
  return out;
}

std::string text_body_plain_text(const XmlElement& text_body) {
  std::string out;
  bool first = true;
  for (const XmlElement& paragraph : text_body.children("p")) {
    // Empty paragraphs keep their line here, so "a", "" and "b" give "a\n\nb". Testing a flag
    // rather than the output keeps leading empty paragraphs too.
    if (!first) out += '\n';
    out += paragraph_plain_text(paragraph);
    first = false;
  }
  return out;
}

}  // namespace qw::convert
