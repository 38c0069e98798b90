#pragma once

#include <expected>
#include <string>

#include "error/api_error.h"
#include "records/workspace_archive.h"

namespace qw::transfer {

// The relations of the archive drawn as one line of SVG: every document, then every other
// relation side in the order first met, as a box in a single column; every relation as an arrow
// from the right edge of its source box through a lane of its own to its target box, labelled
// beside the lane. Texts are escaped with the five XML entities, and code points XML 1.0 forbids
// are written as U+FFFD so that every viewer opens the picture. The first side that cannot be
// described (describe_export_endpoint) fails the whole drawing with its 422. Pure.
std::expected<std::string, error::ApiError> render_relations_svg(const records::WorkspaceArchive& archive);

}  // namespace qw::transfer
