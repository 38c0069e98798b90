#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "db/storage_error.h"
#include "records/workspace_archive.h"

namespace qw::db {

// Everything of one workspace as one archive (format 4): its documents with their current content
// and every version, canvases, relations (claims refreshed, nothing written back), anchors,
// contexts, runs as stored, text and canvas proposals, every asset with its bytes as Base64
// (temporary ones included), projects and their entries, each list in its fixed order. Runs
// without a transaction: the caller's hold of the connection lock keeps the reads consistent. The
// first failing read fails the whole call; an unknown workspace gives the not-found error.
std::expected<records::WorkspaceArchive, StorageError> load_workspace_archive(Connection& connection,
                                                                              std::string_view workspace_id);

}  // namespace qw::db
