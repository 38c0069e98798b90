#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "convert/slides/rendered_slide.h"

namespace qw::convert {

// The text of a legacy binary presentation (PowerPoint 97–2003): the slides in presentation order,
// found through the newest edit's persist directory, each rendered as Markdown from its title,
// body and other text, then its speaker notes (the text of the notes slide it names) and its
// comments. Formatting and pictures are not read. When the edit chain cannot be followed (the
// current-user record is cut short or missing, an edit or persist directory is not where the chain
// says, the document record is gone), the stream's own records are read in order instead: every
// persist directory in turn, the last document's list of slides, or failing that every slide
// container once, in its last saved version. Counts and offsets in the records are checked against
// the bytes present and never size an allocation.
// Fails with a text when the bytes are no compound file, hold no "PowerPoint Document" stream
// (PowerPoint 4.0 and older), are encrypted, or have an edit chain that cannot be followed and no
// slide in the stream (the chain's failure).
std::expected<std::vector<RenderedSlide>, std::string> read_ppt_presentation(std::string_view bytes);

}  // namespace qw::convert
