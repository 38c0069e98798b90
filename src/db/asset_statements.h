#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace.h"

namespace qw::db {

// Stores the asset with the bytes its data_base64 decodes to (canonical standard Base64; the
// empty text is an empty BLOB, never NULL). Text that does not decode is refused with 422
// "资产的 Base64 数据无效" before anything runs. Touches no workspace.
std::expected<void, StorageError> insert_asset(Connection& connection, const records::Asset& asset);

// The asset with this id, its bytes as padded standard Base64 in data_base64, or the not-found
// error. A `data` column that is not a BLOB is an internal failure.
std::expected<records::Asset, StorageError> get_asset(Connection& connection, std::string_view id);

// One row of "SELECT id,filename,media_type,length(data),created_at FROM assets ..." as the JSON
// object of the visual-asset list, with `references` (a JSON array the caller gathered for this
// asset) and the url "/api/assets/{id}".
std::expected<json::Value, StorageError> visual_asset_item_from_row(const Row& row, json::Value references);

}  // namespace qw::db
