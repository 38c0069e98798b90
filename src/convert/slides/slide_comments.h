#pragma once

#include <map>
#include <string>
#include <vector>

#include "convert/package/xml_tree.h"

namespace qw::convert {

// Comment authors' names by id.
using CommentAuthors = std::map<std::string, std::string, std::less<>>;

// Adds the authors of a legacy (p:cmAuthorLst) or modern (p188:authorLst) author part.
void add_comment_authors(const XmlTree& authors, CommentAuthors& out);

// A legacy (p:cmLst) or modern (p188:cmLst) comment part as one quotation per comment, each
// modern comment followed by its replies: "> **author (Comment, date):** text".
std::vector<std::string> render_comments(const XmlTree& comments, const CommentAuthors& authors);

}  // namespace qw::convert
