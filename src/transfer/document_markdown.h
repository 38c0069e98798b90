#pragma once

#include <string>

#include "records/workspace.h"

namespace qw::transfer {

// The Markdown file of one document in the export zip: its title as a heading, its id and current
// version, then its body (the content's markdown whenever it has one, even an empty one, else the
// block texts joined by a blank line), and a "来源与运行记录" section with the metadata as pretty
// JSON unless the metadata is null or an empty object.
std::string document_markdown(const records::Document& document);

}  // namespace qw::transfer
