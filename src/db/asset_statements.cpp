/*
 * Keeps asset bytes raw in the table while the record carries them as Base64: insert_asset decodes
 * on the way in and get_asset encodes on the way out. The list item for visual assets is built
 * from a different, narrower row that has the length of the data in place of the data itself.
 */
#include "db/asset_statements.h"

#include <string>
#include <utility>

#include "db/query.h"
#include "db/row_fields.h"
#include "util/base64.h"

namespace qw::db {

std::expected<void, StorageError> insert_asset(Connection& connection, const records::Asset& asset) {
  // Decoding comes before the statement, so a refused text leaves the table as it was.
  auto bytes = util::decode_base64(asset.data_base64);
  if (!bytes) return std::unexpected(error_invalid_input("资产的 Base64 数据无效"));
  auto inserted = execute_statement(connection, "INSERT INTO assets VALUES (?,?,?,?,?,?,?)",
                                    {asset.id, asset.workspace_id, asset.filename, asset.media_type, Blob{*bytes},
                                     asset.created_at, asset.temporary});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<records::Asset, StorageError> get_asset(Connection& connection, std::string_view id) {
  auto read = [](const Row& row) -> std::expected<records::Asset, StorageError> {
    records::Asset asset;
    RowFields fields(row);
    // The record has no field for raw bytes, so they are read into this local and encoded further
    // down.
    Bytes data;
    fields.bytes(4, data);
    fields.text(0, asset.id);
    fields.text(1, asset.workspace_id);
    fields.text(2, asset.filename);
    fields.text(3, asset.media_type);
    asset.data_base64 = util::encode_base64(data);
    fields.text(5, asset.created_at);
    fields.boolean(6, asset.temporary);
    // Whatever was encoded from a failed read is dropped here, as finish then returns the error
    // instead of the record.
    return fields.finish(std::move(asset));
  };
  return query_one_row(connection, "SELECT * FROM assets WHERE id=?", {id}, read);
}

std::expected<json::Value, StorageError> visual_asset_item_from_row(const Row& row, json::Value references) {
  std::string id, filename, media_type, created_at;
  std::int64_t byte_length = 0;
  RowFields fields(row);
  fields.text(0, id);
  fields.text(1, filename);
  fields.text(2, media_type);
  fields.int64(3, byte_length);
  fields.text(4, created_at);
  // The fields sit in locals, so finish gets a placeholder 0 and only its error matters. The test
  // must precede the object, or a half-read row could become a list item.
  auto checked = fields.finish(0);
  if (!checked) return std::unexpected(checked.error());
  // Must be made before `id` is moved into the object below; the id "a1" gives "/api/assets/a1".
  std::string url = "/api/assets/" + id;
  return json::Value(json::Object{{"byte_length", json::Value(byte_length)},
                                  {"created_at", json::Value(std::move(created_at))},
                                  {"filename", json::Value(std::move(filename))},
                                  {"id", json::Value(std::move(id))},
                                  {"media_type", json::Value(std::move(media_type))},
                                  {"references", std::move(references)},
                                  {"url", json::Value(std::move(url))}});
}

}  // namespace qw::db
