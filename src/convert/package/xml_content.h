#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "convert/package/xml_tokenizer.h"

namespace qw::convert {

// The value of the attribute whose local name is `local` (any prefix), references resolved; none
// when the tag has no such attribute, or its value holds an unknown reference.
std::optional<std::string> xml_attribute(const XmlEvent& tag, std::string_view local);

// Appends the text of character data, a reference or CDATA to `out`; other events add nothing.
std::expected<void, XmlError> xml_append_text(const XmlEvent& event, std::string& out);

// After a start tag: the text of everything up to its matching end tag, nested elements' text
// included, and the tokenizer placed after that end tag. After an empty tag there is nothing to
// read: pass `empty` true to get "".
std::expected<std::string, XmlError> xml_element_text(XmlTokenizer& tokenizer, bool empty);

}  // namespace qw::convert
