/*
 * Turns tokenizer events into plain strings: one attribute's value out of a tag's raw attribute
 * text, and the character data that follows a start tag. xml_element_text pulls the events itself
 * and passes those that are neither tags nor the end to xml_append_text, so an unresolvable
 * reference ends the read with its error.
 */
#include "convert/package/xml_content.h"

namespace qw::convert {

std::optional<std::string> xml_attribute(const XmlEvent& tag, std::string_view local) {
  // Walked in place: readers ask for several attributes of every cell.
  std::size_t position = 0;
  while (auto attribute = xml_next_attribute(tag.attributes, position)) {
    if (xml_local_name(attribute->name) != local) continue;
    auto value = xml_unescape(attribute->raw_value);
    if (!value) return std::nullopt;
    return std::move(*value);
  }
  return std::nullopt;
}

std::expected<void, XmlError> xml_append_text(const XmlEvent& event, std::string& out) {
  switch (event.kind) {
    case XmlEvent::Kind::text:
    case XmlEvent::Kind::cdata:
      out += event.text;
      return {};
    case XmlEvent::Kind::reference: {
      auto resolved = xml_resolve_reference(event.name);
      if (!resolved) return std::unexpected(resolved.error());
      out += *resolved;
      return {};
    }
    default:
      return {};
  }
}

std::expected<std::string, XmlError> xml_element_text(XmlTokenizer& tokenizer, bool empty) {
  std::string out;
  if (empty) return out;
  // Starts at 1 for the element whose start tag the caller has already taken. With x, a nested
  // element holding y, then z, depth runs 1, 2, 1, 0 and the result is "xyz".
  int depth = 1;
  while (true) {
    auto event = tokenizer.next();
    if (!event) return std::unexpected(event.error());
    switch (event->kind) {
      case XmlEvent::Kind::start_tag:
        ++depth;
        break;
      case XmlEvent::Kind::end_tag:
        if (--depth == 0) return out;
        break;
      case XmlEvent::Kind::end_of_input:
        return out;
      default: {
        auto appended = xml_append_text(*event, out);
        if (!appended) return std::unexpected(appended.error());
      }
    }
  }
}

}  // namespace qw::convert
