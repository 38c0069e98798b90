#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "convert/package/ooxml_relationships.h"
#include "convert/package/xml_tree.h"
#include "convert/package/zip_reader.h"
#include "convert/slides/rendered_slide.h"
#include "convert/slides/slide_comments.h"

namespace qw::convert {

// Everything one PPTX slide is rendered from. The layout and master are absent when the slide
// names none or they could not be read (that is in `problems`).
struct PptxSlideSource {
  std::size_t number = 0;  // 1-based
  const XmlTree* slide = nullptr;
  const PackageRelationships* relationships = nullptr;
  const XmlTree* layout = nullptr;
  const XmlTree* master = nullptr;
  const CommentAuthors* authors = nullptr;
  std::optional<std::string> authors_problem;  // the author list could not be read
  std::vector<std::string> problems;  // errors with the slide's own parts, for its warnings
};

// Renders the slide as Markdown: its heading, one block per visible shape (depth-first through
// groups), its notes and its comments. Charts, diagrams, notes and comments are read from
// `archive`; what cannot be read becomes a warning. REQUIRES: `slide` and `relationships` set.
RenderedSlide render_pptx_slide(const PptxSlideSource& source, ZipReader& archive);

}  // namespace qw::convert
