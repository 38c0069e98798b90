#pragma once

#include <expected>
#include <string>

#include "error/api_error.h"
#include "records/workspace_archive.h"
#include "util/pieced_text.h"

namespace qw::transfer {

// The export zip of an archive, in this entry order: "workspace.json" (the archive as pretty
// JSON), "relations.json", "relations.svg" (render_relations_svg), "documents/{id}.md" per
// document, "assets/{id}" per asset with its decoded bytes, a "projects/{id}/" folder per project,
// then every project entry under "projects/{project_id}/{path}" (a folder, or a file with the
// bytes of its asset). Any failure ends the build and nothing of the file is given: the drawing's
// 422, undecodable Base64, a project file whose asset the archive lacks ("项目原始文件缺失"), a
// failure of the ZIP writer (all 500 but the drawing's). Touches no database; pure. Holds one
// piece of one asset decoded at a time and never the archive's JSON text whole; the file comes in
// pieces, ready to be sent one by one.
std::expected<util::PiecedText, error::ApiError> build_export_zip(const records::WorkspaceArchive& archive);

}  // namespace qw::transfer
