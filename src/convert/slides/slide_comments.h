#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/package/xml_tree.h"

namespace qw::convert {

// Comment authors' names by id.
using CommentAuthors = std::map<std::string, std::string, std::less<>>;

// One comment as a quotation: "> **author (label, date):** text", the author escaped ("unknown"
// when empty), the date as stored and left out when absent, the text collapsed and escaped.
std::string comment_quotation(std::string_view author, std::string_view label, std::optional<std::string_view> date,
                              std::string_view text);

// Adds the authors of a legacy (p:cmAuthorLst) or modern (p188:authorLst) author part.
void add_comment_authors(const XmlTree& authors, CommentAuthors& out);

// A legacy (p:cmLst) or modern (p188:cmLst) comment part as one quotation per comment, each
// modern comment followed by its replies: "> **author (Comment, date):** text".
std::vector<std::string> render_comments(const XmlTree& comments, const CommentAuthors& authors);

}  // namespace qw::convert
