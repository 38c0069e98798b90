#pragma once

#include <string>
#include <vector>

#include "convert/package/ooxml_relationships.h"
#include "convert/package/xml_tree.h"

namespace qw::convert {

// How the paragraphs of one text body are written.
struct ParagraphStyle {
  // The list styles the body inherits from, nearest first: its own a:lstStyle, then those of the
  // layout and master placeholders it fills, then the master's text style (elements whose
  // children are a:lvl1pPr … a:lvl9pPr).
  std::vector<XmlElement> inherited;
  // A paragraph without any bullet setting is a "- " item (body and content placeholders).
  bool bullets_by_default = false;
  // The relationships of the part holding the body, for the targets of hyperlinks.
  const PackageRelationships* relationships = nullptr;
};

// The paragraphs of a text body (a:txBody or p:txBody) as Markdown: list markers by level, runs
// with bold, italic and external links, line breaks; empty when no paragraph has a run or break.
// A run in the Symbol font (its a:latin, or a:sym for private-use characters) is read through the
// Symbol encoding, here and in the plain texts below.
std::string render_paragraphs(const XmlElement& text_body, const ParagraphStyle& style);

// The text of one paragraph, formatting dropped, line breaks as "\n".
std::string paragraph_plain_text(const XmlElement& paragraph);

// The paragraphs' plain texts joined with "\n".
std::string text_body_plain_text(const XmlElement& text_body);

}  // namespace qw::convert
