#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "convert/slides/rendered_slide.h"

namespace qw::convert {

// The text of a legacy binary presentation (PowerPoint 97–2003): the slides in presentation order,
// found through the newest edit's persist directory, each rendered as Markdown from its title,
// body and other text. Formatting, pictures and notes are not read. Counts and offsets in the
// records are checked against the bytes present and never size an allocation.
// Fails with a text when the bytes are no compound file, hold no "PowerPoint Document" stream or
// are encrypted.
std::expected<std::vector<RenderedSlide>, std::string> read_ppt_presentation(std::string_view bytes);

}  // namespace qw::convert
