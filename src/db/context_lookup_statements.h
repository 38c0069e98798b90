#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/storage_error.h"

// The one-value lookups that context building, freshness and visual inputs make of rows they do
// not own. Each reads one column of one row; no row is the not-found error.
namespace qw::db {

// The current_version of the document, wherever its workspace.
std::expected<std::int64_t, StorageError> get_document_current_version(Connection& connection,
                                                                       std::string_view document_id);

// The current_version of the document when it belongs to `workspace_id`; a document of another
// workspace is not found, like one that does not exist.
std::expected<std::int64_t, StorageError> get_document_current_version_in_workspace(Connection& connection,
                                                                                    std::string_view document_id,
                                                                                    std::string_view workspace_id);

// The revision of the canvas, wherever its workspace.
std::expected<std::int64_t, StorageError> get_canvas_revision(Connection& connection, std::string_view canvas_id);

// The media type of the asset when it belongs to `workspace_id`; an asset of another workspace
// is not found. Reads no data.
std::expected<std::string, StorageError> get_asset_media_type_in_workspace(Connection& connection,
                                                                           std::string_view asset_id,
                                                                           std::string_view workspace_id);

}  // namespace qw::db
