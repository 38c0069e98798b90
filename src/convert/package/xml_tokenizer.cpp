/*
 * Splits XML text into events whose views point back into the input. next() chooses by one byte
 * between text, a reference and markup, and markup() hands over to the method for that kind of
 * construct. position_ marks where the next event starts, and open_ is the stack that end tags are
 * matched against. tag() checks the whole attribute text before it accepts a tag; the free
 * functions that read tags and attributes again lean on that check and test little themselves.
 * References in text and values stay raw until xml_resolve_reference or xml_unescape is called.
 */
#include "convert/package/xml_tokenizer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "json/utf8.h"
#include "util/utf8.h"

namespace qw::convert {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Defined by what ends a name, so it is looser than XML's own rule: ":" keeps a prefix in the
// name, and bytes of multi-byte UTF-8 characters pass. ";", "?" and "!" count too, which callers
// must allow for.
bool is_name_char(char c) { return !is_space(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '&' && c != '"' && c != '\''; }

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

std::size_t name_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_name_char(s[i])) ++i;
  return i;
}

// Walks `name="value"` pairs; gives false at the first one that is not well formed.
template <class Visit>
bool walk_attributes(std::string_view raw, Visit&& visit) {
  std::size_t i = skip_spaces(raw, 0);
  while (i < raw.size()) {
    std::size_t end = name_end(raw, i);
    if (end == i) return false;
    std::string_view name = raw.substr(i, end - i);
    i = skip_spaces(raw, end);
    if (i >= raw.size() || raw[i] != '=') return false;
    i = skip_spaces(raw, i + 1);
    if (i >= raw.size() || (raw[i] != '"' && raw[i] != '\'')) return false;
    // The value ends at the same kind of quote that opened it, so a="it's" is one value.
    std::size_t close = raw.find(raw[i], i + 1);
    if (close == std::string_view::npos) return false;
    std::string_view value = raw.substr(i + 1, close - i - 1);
    if (value.find('<') != std::string_view::npos) return false;
    // Earlier attributes have already been visited when a later one proves malformed, so a false
    // result does not mean that nothing was visited.
    visit(XmlAttribute{name, value});
    std::size_t next = close + 1;
    // Attributes need white space between them: a="1"b="2" is refused at the b.
    if (next < raw.size() && !is_space(raw[next])) return false;
    i = skip_spaces(raw, next);
  }
  return true;
}

// XML 1.0's Char production.
bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

// Measures the name again from its start, which is why open_ needs no lengths. `offset` is that of
// the name's first byte, not of the "<".
std::string_view XmlTokenizer::open_name(std::uint32_t offset) const {
  return xml_.substr(offset, name_end(xml_, offset) - offset);
}

XmlError XmlTokenizer::error_at(std::size_t offset, std::string_view what) const {
  return XmlError{std::string(what) + " at byte " + std::to_string(offset)};
}

std::expected<XmlEvent, XmlError> XmlTokenizer::next() {
  if (position_ >= xml_.size()) {
    if (!open_.empty()) {
      return std::unexpected(error_at(xml_.size(), "unexpected end of input: element <" + std::string(open_name(open_.back())) +
                                                       "> is not closed"));
    }
    return XmlEvent{XmlEvent::Kind::end_of_input, {}, {}, {}, xml_.size()};
  }
  std::size_t start = position_;
  if (xml_[start] == '<') return markup();
  if (xml_[start] == '&') {
    std::size_t semicolon = xml_.find(';', start + 1);
    // ";" is itself a name character, so the name is cut at the first semicolon. In "&amp;x" both
    // ends settle on 4 and the name is "amp"; in "&a b;" the name stops at the space, at 2, before
    // the semicolon at 4, and the reference is malformed. The last test refuses an empty name.
    std::size_t end = std::min(name_end(xml_, start + 1), semicolon);
    if (semicolon == std::string_view::npos || semicolon != end || end == start + 1) {
      return std::unexpected(error_at(start, "malformed reference"));
    }
    position_ = semicolon + 1;
    return XmlEvent{XmlEvent::Kind::reference, xml_.substr(start + 1, semicolon - start - 1), {}, {}, start};
  }
  // "&" ends the run as well as "<", so "a&amp;b" comes out as three events: text, reference,
  // text. The run is never empty, because its first byte is neither of the two.
  std::size_t end = xml_.find_first_of("<&", start);
  if (end == std::string_view::npos) end = xml_.size();
  position_ = end;
  return XmlEvent{XmlEvent::Kind::text, {}, xml_.substr(start, end - start), {}, start};
}

std::expected<XmlEvent, XmlError> XmlTokenizer::markup() {
  std::string_view rest = xml_.substr(position_);
  // The special openings must be tried before tag(), which would read "!--" or "?xml" as an
  // element name.
  if (rest.starts_with("<?")) return delimited(XmlEvent::Kind::processing_instruction, 2, "?>");
  if (rest.starts_with("<!--")) return delimited(XmlEvent::Kind::comment, 4, "-->");
  if (rest.starts_with("<![CDATA[")) return delimited(XmlEvent::Kind::cdata, 9, "]]>");
  if (rest.starts_with("<!DOCTYPE")) return doctype();
  if (rest.starts_with("</")) return end_tag();
  return tag();
}

std::expected<XmlEvent, XmlError> XmlTokenizer::delimited(XmlEvent::Kind kind, std::size_t open_length,
                                                           std::string_view close) {
  std::size_t start = position_;
  // The search starts behind the opening, so the dashes that open a comment cannot also serve as
  // its close.
  std::size_t end = xml_.find(close, start + open_length);
  if (end == std::string_view::npos) return std::unexpected(error_at(start, "unexpected end of input inside markup"));
  position_ = end + close.size();
  std::string_view content = xml_.substr(start + open_length, end - start - open_length);
  XmlEvent event{kind, {}, content, {}, start};
  if (kind == XmlEvent::Kind::processing_instruction) {
    std::size_t target_end = name_end(content, 0);
    if (target_end == 0) return std::unexpected(error_at(start, "processing instruction without a target"));
    // The target stays at the front of `text` too: an XML declaration has the name "xml" and a
    // text that begins with "xml version=".
    event.name = content.substr(0, target_end);
  }
  return event;
}

std::expected<XmlEvent, XmlError> XmlTokenizer::doctype() {
  // Skipped to its closing ">", past quoted literals and the internal subset, without reading
  // any declaration in it.
  std::size_t start = position_;
  int subset_depth = 0;
  for (std::size_t i = start + 9; i < xml_.size(); ++i) {
    char c = xml_[i];
    // A quoted literal is jumped over whole, since a ">" or "]" inside it ends nothing.
    if (c == '"' || c == '\'') {
      std::size_t close = xml_.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '[') {
      ++subset_depth;
    } else if (c == ']') {
      // Declarations inside the brackets have a ">" of their own, so one counts as the end only
      // while no bracket is open.
      --subset_depth;
    } else if (c == '>' && subset_depth <= 0) {
      position_ = i + 1;
      return XmlEvent{XmlEvent::Kind::doctype, {}, xml_.substr(start, i + 1 - start), {}, start};
    }
  }
  return std::unexpected(error_at(start, "unexpected end of input inside DOCTYPE"));
}

std::expected<XmlEvent, XmlError> XmlTokenizer::end_tag() {
  std::size_t start = position_;
  std::size_t end = name_end(xml_, start + 2);
  std::string_view name = xml_.substr(start + 2, end - start - 2);
  std::size_t close = skip_spaces(xml_, end);
  if (name.empty() || close >= xml_.size() || xml_[close] != '>') {
    return std::unexpected(error_at(start, "malformed end tag"));
  }
  if (open_.empty()) return std::unexpected(error_at(start, "end tag </" + std::string(name) + "> without a start tag"));
  // Compared with the prefix included: an element opened as a:x is not closed by b:x, even if both
  // prefixes stand for one namespace.
  if (open_name(open_.back()) != name) {
    return std::unexpected(error_at(start, "mismatched end tag: expected </" + std::string(open_name(open_.back())) +
                                               ">, found </" +
                                               std::string(name) + ">"));
  }
  // Popped only after every check has passed, so a refused end tag leaves the stack and position_
  // as they were.
  open_.pop_back();
  position_ = close + 1;
  return XmlEvent{XmlEvent::Kind::end_tag, name, {}, {}, start};
}

std::expected<XmlEvent, XmlError> XmlTokenizer::tag() {
  std::size_t start = position_;
  std::size_t end = name_end(xml_, start + 1);
  if (end == start + 1) return std::unexpected(error_at(start, "malformed tag"));
  std::string_view name = xml_.substr(start + 1, end - start - 1);
  // The tag ends at the first ">" outside a quoted attribute value.
  std::size_t i = end;
  while (i < xml_.size() && xml_[i] != '>') {
    if (xml_[i] == '"' || xml_[i] == '\'') {
      std::size_t close = xml_.find(xml_[i], i + 1);
      // A quote never closed leaves the tag open to the end, not ended at the quote.
      if (close == std::string_view::npos) {
        i = xml_.size();
        break;
      }
      i = close;
    }
    ++i;
  }
  if (i >= xml_.size()) return std::unexpected(error_at(start, "unexpected end of input inside a tag"));
  bool empty = xml_[i - 1] == '/' && i - 1 >= end;
  // Keeps the white space after the name but drops the slash of an empty tag. For an empty tag a
  // at offset 0 with b="1", end is 2, the slash is at 8 and ">" at 9, so this is the six bytes
  // from 2 to 7.
  std::string_view attributes = xml_.substr(end, (empty ? i - 1 : i) - end);
  if (!attributes.empty() && !is_space(attributes.front())) return std::unexpected(error_at(start, "malformed tag"));
  // Run for its verdict alone. xml_next_attribute skips these checks, so a tag let through here
  // unchecked would be misread later.
  if (!walk_attributes(attributes, [](const XmlAttribute&) {})) {
    return std::unexpected(error_at(start, "malformed attribute in <" + std::string(name) + ">"));
  }
  position_ = i + 1;
  // An empty tag is not pushed, as no end tag will follow to pop it.
  if (!empty) open_.push_back(static_cast<std::uint32_t>(start + 1));
  return XmlEvent{empty ? XmlEvent::Kind::empty_tag : XmlEvent::Kind::start_tag, name, {}, attributes, start};
}

std::string_view xml_local_name(std::string_view qualified_name) {
  std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

std::string_view xml_tag_name(std::string_view xml, std::size_t offset) {
  return xml.substr(offset + 1, name_end(xml, offset + 1) - offset - 1);
}

std::string_view xml_tag_attributes(std::string_view xml, std::size_t offset) {
  std::size_t end = name_end(xml, offset + 1);
  std::size_t i = end;
  while (i < xml.size() && xml[i] != '>') {
    // Quoted values are skipped as in tag(), so a ">" inside one does not end the tag.
    if (xml[i] == '"' || xml[i] == '\'') i = std::min(xml.find(xml[i], i + 1), xml.size());
    ++i;
  }
  // When a quote is never closed, the step after the jump leaves i one past the size.
  i = std::min(i, xml.size());
  // Takes off the slash of an empty tag. A slash that ends a value is followed by its quote, so it
  // is not mistaken for this one.
  if (i > end && xml[i - 1] == '/') --i;
  return xml.substr(end, i - end);
}

std::optional<XmlAttribute> xml_next_attribute(std::string_view raw, std::size_t& position) {
  std::size_t i = skip_spaces(raw, position);
  if (i >= raw.size()) return std::nullopt;
  std::size_t end = name_end(raw, i);
  std::string_view name = raw.substr(i, end - i);
  // Steps over the "=" and the spaces on both sides of it without looking at them. For ` b="1"`
  // from position 0, the name is at 1, its end at 2, the opening quote at 3 and the closing one at
  // 5, which leaves position at 6.
  std::size_t open = skip_spaces(raw, skip_spaces(raw, end) + 1);
  // The tokenizer only hands over attributes it has checked; text from elsewhere may end early,
  // and then there is no further attribute rather than a scan from the start again.
  if (open >= raw.size()) return std::nullopt;
  std::size_t close = raw.find(raw[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Moved only when an attribute is returned, so asking again at the end gives none again.
  position = close + 1;
  return XmlAttribute{name, raw.substr(open + 1, close - open - 1)};
}

std::vector<XmlAttribute> xml_attributes(const XmlEvent& tag) {
  std::vector<XmlAttribute> attributes;
  // The result can be dropped, because tag() has already refused text on which this walk would
  // stop early.
  walk_attributes(tag.attributes, [&](const XmlAttribute& a) { attributes.push_back(a); });
  return attributes;
}

std::expected<std::string, XmlError> xml_resolve_reference(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "apos") return "'";
  if (name == "quot") return "\"";
  if (!name.starts_with('#')) return std::unexpected(XmlError{"unrecognized entity `" + std::string(name) + "`"});
  // Only a lower-case x marks hexadecimal; with "#X41" the X is read as a decimal digit and fails.
  bool hex = name.size() > 1 && name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t code = 0;
  // "#x41" parses 41 in base 16 and "#65" parses 65 in base 10, both giving "A". A number too big
  // for 32 bits sets `failure`, trailing characters leave `end` short of the last digit, and "#0"
  // falls to is_xml_char.
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size() || !is_xml_char(code)) {
    return std::unexpected(XmlError{"invalid character reference `" + std::string(name) + "`"});
  }
  std::string text;
  json::append_utf8(text, static_cast<char32_t>(code));
  return text;
}

std::expected<std::string, XmlError> xml_unescape(std::string_view raw) {
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t amp = raw.find('&', i);
    // Copies the plain run before the next reference, or all that remains when there is none.
    out.append(raw.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
    if (amp == std::string_view::npos) break;
    std::size_t semicolon = raw.find(';', amp);
    if (semicolon == std::string_view::npos) return std::unexpected(XmlError{"malformed reference"});
    auto resolved = xml_resolve_reference(raw.substr(amp + 1, semicolon - amp - 1));
    if (!resolved) return std::unexpected(resolved.error());
    // The replacement is not scanned again, so "&amp;lt;" becomes the four characters "&lt;" and
    // not "<".
    out += *resolved;
    i = semicolon + 1;
  }
  return out;
}

std::expected<std::string_view, XmlError> xml_check_utf8(std::string_view text) {
  if (util::is_valid_utf8(text)) return text;
  return std::unexpected(XmlError{"cannot decode input using UTF-8: invalid byte sequence"});
}

}  // namespace qw::convert
