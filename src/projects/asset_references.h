#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/storage_error.h"
#include "json/value.h"

namespace qw::projects {

// Asset id to the references that name it, each {"id", "type", "version"}, ordered by type, id,
// then version (null first). An asset without references has no entry.
using AssetReferences = std::map<std::string, json::Array, std::less<>>;

// Every reference of the workspace to an asset, or only those to `asset_id`, in one statement
// over five sources: a context's visual inputs ("context"), an imported document's
// "source_asset_id" ("document"), the editor-state "assets" lists of document versions
// ("document_version", with the version), of canvases ("canvas", with the revision) and of the
// canvas before an applied canvas proposal ("canvas_proposal"). Identical references collapse. A
// referenced id that names no asset is still returned. Malformed JSON in a scanned column, or an
// asset id that is not a JSON string, is an internal failure. Writes nothing.
std::expected<AssetReferences, db::StorageError> find_asset_references(db::Connection& connection,
                                                                      std::string_view workspace_id,
                                                                      std::optional<std::string_view> asset_id);

}  // namespace qw::projects
