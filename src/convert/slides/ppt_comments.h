#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/slides/ppt_records.h"

namespace qw::convert {

struct PptComments {
  std::vector<std::string> blocks;    // one quotation per comment, in the order the slide holds them
  std::vector<std::string> problems;  // why some comment records could not be read
};

// The comments of a slide container, kept in its PowerPoint 2002 programmable tag ("___PPT10"),
// each rendered as a package's comments are: "> **author (Comment, date):** text", the date as
// 2026-12-01T09:30:05.000 when the comment holds one.
PptComments read_ppt_comments(std::string_view stream, const PptRecord& slide);

}  // namespace qw::convert
