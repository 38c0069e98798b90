#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// One event of the pull tokenizer. Views point into the tokenizer's input.
struct XmlEvent {
  enum class Kind {
    start_tag,      // <name attr="v">
    end_tag,        // </name>, always matching the open start tag
    empty_tag,      // <name attr="v"/>
    text,           // character data between markup, raw (references come as their own events)
    reference,      // &name; or &#…; in character data; `name` is what stands between & and ;
    cdata,          // the content of <![CDATA[…]]>
    comment,        // the content of <!--…-->
    processing_instruction,  // <?target …?>, the XML declaration included; `name` is the target
    doctype,        // <!DOCTYPE …>, skipped whole: never expanded, nothing it names is read
    end_of_input,
  };
  Kind kind;
  std::string_view name;        // tag name (prefix included), reference name or target
  std::string_view text;        // text, CDATA, comment or instruction content
  std::string_view attributes;  // start and empty tags: the raw text after the name
  std::size_t offset = 0;       // byte offset of the event in the input
};

struct XmlError {
  std::string text;
};

// An attribute of a tag, its value still raw (references unresolved).
struct XmlAttribute {
  std::string_view name;
  std::string_view raw_value;
};

// A forward pull tokenizer over XML bytes, for the readers of office files. It checks what the
// conversions rely on: tags well formed, every end tag matching its start tag, every element closed
// at the end. It resolves nothing by itself and reads no external entity: a DOCTYPE is skipped, so
// entities it declares stay unknown to xml_resolve_reference.
class XmlTokenizer {
 public:
  explicit XmlTokenizer(std::string_view xml) : xml_(xml) {}

  // The next event; after end_of_input it keeps answering end_of_input. A malformed input fails
  // with a text that names the byte offset.
  std::expected<XmlEvent, XmlError> next();

 private:
  std::expected<XmlEvent, XmlError> markup();
  std::expected<XmlEvent, XmlError> tag();
  std::expected<XmlEvent, XmlError> end_tag();
  std::expected<XmlEvent, XmlError> doctype();
  std::expected<XmlEvent, XmlError> delimited(XmlEvent::Kind kind, std::size_t open_length, std::string_view close);
  XmlError error_at(std::size_t offset, std::string_view what) const;
  std::string_view open_name(std::uint32_t offset) const;

  std::string_view xml_;
  std::size_t position_ = 0;
  // Where the names of the open elements start: four bytes a level, so that even a document of
  // nothing but start tags costs less than itself. Inputs stay below 4 GiB (the ZIP entry cap).
  std::vector<std::uint32_t> open_;
};

// The local part of a qualified name: what follows its first ":", or the whole name.
std::string_view xml_local_name(std::string_view qualified_name);

// The attributes of a start or empty tag, in order. REQUIRES: the event came from XmlTokenizer.
std::vector<XmlAttribute> xml_attributes(const XmlEvent& tag);

// For a tag the tokenizer accepted, starting at `offset` of `xml` (its "<"): its name, and its raw
// attribute text as XmlEvent::attributes gives it.
std::string_view xml_tag_name(std::string_view xml, std::size_t offset);
std::string_view xml_tag_attributes(std::string_view xml, std::size_t offset);

// The attribute of raw attribute text that starts at `position` or after it, moving `position`
// past it; none at the end. REQUIRES: `raw` came from an accepted tag.
std::optional<XmlAttribute> xml_next_attribute(std::string_view raw, std::size_t& position);

// The text of a reference name: one of the five predefined entities (lt gt amp apos quot) or a
// character reference (#65, #x41) to a character XML allows. Anything else fails with
// "unrecognized entity `name`" or "invalid character reference `name`".
std::expected<std::string, XmlError> xml_resolve_reference(std::string_view name);

// Raw text or an attribute value with its references resolved.
std::expected<std::string, XmlError> xml_unescape(std::string_view raw);

// Passes `text` when it is valid UTF-8; otherwise fails with
// "cannot decode input using UTF-8: invalid byte sequence".
std::expected<std::string_view, XmlError> xml_check_utf8(std::string_view text);

}  // namespace qw::convert
