/*
 * Stores, lists and deletes the screenshots attached to questions, kept as asset rows with the
 * temporary flag set. Each handler takes what it needs from the request, then passes a closure to
 * the database executor; the helpers above the handlers do the SQL work on the connection they are
 * given. Storage errors and API errors both travel through failed, and settle turns the outcome
 * into a value or an error for the answer. Listing and deleting share one reference lookup, for
 * the whole workspace or for one asset.
 */
#include "api/visual_assets.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "api/request_input.h"
#include "db/asset_statements.h"
#include "db/query.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "http/single_upload.h"
#include "projects/asset_references.h"
#include "util/base64.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::api {

namespace {

// The part's media type is compared with these as exact text, so "image/PNG" or "image/png; x=1"
// is refused.
constexpr std::string_view kImageTypes[] = {"image/png", "image/jpeg", "image/webp", "image/gif"};
constexpr std::string_view kUnsupportedImage = "提问截图支持 PNG、JPEG、WebP 和 GIF";
constexpr std::string_view kImportMaterial = "此入口处理提问截图；导入材料保留在文稿中";
constexpr std::string_view kAssetInUse = "图像已有来源引用，已保留图像和引用记录";

// A new screenshot and the item the upload answers.
struct NewVisualAsset {
  // The asset holds the image as base64 text, so the raw size is carried beside it: 3 bytes become
  // 4 characters, and the text length would overstate the size.
  records::Asset asset;
  std::uint64_t byte_length = 0;
};

// The workspace is looked up before the insert so that an unknown id ends in the lookup's own
// error and nothing is written.
WorkResult<json::Value> store_visual_asset(db::Connection& c, const NewVisualAsset& upload) {
  if (auto workspace = db::get_workspace(c, upload.asset.workspace_id); !workspace) {
    return failed<json::Value>(workspace.error());
  }
  if (auto inserted = db::insert_asset(c, upload.asset); !inserted) return failed<json::Value>(inserted.error());
  const records::Asset& a = upload.asset;
  // The item is put together from the upload itself, without reading the row back. Its references
  // are empty because the id has just been made and nothing can name it yet.
  return json::Value(json::Object{{"byte_length", json::Value(upload.byte_length)},
                                  {"created_at", json::Value(a.created_at)},
                                  {"filename", json::Value(a.filename)},
                                  {"id", json::Value(a.id)},
                                  {"media_type", json::Value(a.media_type)},
                                  {"references", json::Value(json::Array{})},
                                  {"url", json::Value("/api/assets/" + a.id)}});
}

// Fetches the references of the whole workspace once and then matches them to the rows by asset
// id, which avoids a lookup per image. A workspace without screenshots gives an empty array, while
// an unknown one fails at the first step.
WorkResult<json::Value> load_visual_assets(db::Connection& c, const std::string& workspace_id) {
  if (auto workspace = db::get_workspace(c, workspace_id); !workspace) return failed<json::Value>(workspace.error());
  auto references = projects::find_asset_references(c, workspace_id, std::nullopt);
  if (!references) return failed<json::Value>(references.error());
  auto items = db::query_all_rows(
      c,
      "SELECT id,filename,media_type,length(data),created_at FROM assets WHERE workspace_id=? AND temporary=1 "
      "ORDER BY created_at,id",
      {workspace_id}, [&](const db::Row& row) {
        json::Array found;
        auto id = row.text(0);
        if (id) {
          // The list is moved out of the map, so it can be taken once per id. An asset missing
          // from the map keeps the empty array.
          if (auto listed = references->find(*id); listed != references->end()) found = std::move(listed->second);
        }
        return db::visual_asset_item_from_row(row, json::Value(std::move(found)));
      });
  if (!items) return failed<json::Value>(items.error());
  return json::Value(json::Array(std::move(*items)));
}

// The flag test, the reference test and the delete share one transaction, so a reference cannot
// slip in between the test and the delete. Every early return leaves before the commit.
WorkResult<bool> remove_visual_asset(db::Connection& c, const std::string& workspace_id, const std::string& asset_id) {
  auto transaction = db::Transaction::begin(c);
  if (!transaction) return failed<bool>(transaction.error());
  // Matching on the workspace as well keeps an asset of another workspace from being found through
  // this route.
  auto temporary = db::query_one_row(c, "SELECT temporary FROM assets WHERE id=? AND workspace_id=?",
                                     {asset_id, workspace_id}, [](const db::Row& row) { return row.boolean(0); });
  if (!temporary) return failed<bool>(temporary.error());
  // A row without the temporary flag is an import's file and is refused before its references are
  // looked up.
  if (!*temporary) return failed<bool>(error::api_error_invalid_input(kImportMaterial));
  auto references = projects::find_asset_references(c, workspace_id, asset_id);
  if (!references) return failed<bool>(references.error());
  // Being present in the map is what blocks the delete; the length of the list is not looked at.
  // The list goes into the details so the client can show what still uses the image.
  if (auto listed = references->find(asset_id); listed != references->end()) {
    error::ApiError in_use = error::api_error_new(409, "asset_in_use", kAssetInUse);
    in_use.details = json::Object{{"asset_id", json::Value(asset_id)},
                                  {"references", json::Value(std::move(listed->second))}};
    return failed<bool>(std::move(in_use));
  }
  // The id alone is enough here, because the row was already matched to the workspace in this
  // transaction.
  if (auto deleted = db::execute_statement(c, "DELETE FROM assets WHERE id=?", {asset_id}); !deleted) {
    return failed<bool>(deleted.error());
  }
  if (auto committed = transaction->commit(); !committed) return failed<bool>(committed.error());
  return true;
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> upload_visual_asset(app::AppState state, db::BlockingExecutor blocking,
                                                                http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto boundary = http::read_multipart_boundary(request);
  if (!boundary) co_return std::move(boundary.error());
  auto file = http::read_single_upload(request, *boundary);
  if (!file) co_return std::unexpected(std::move(file.error()));
  // The type is tested before the image is encoded, so a refused upload costs no base64 work.
  if (std::ranges::find(kImageTypes, file->media_type) == std::end(kImageTypes)) {
    co_return std::unexpected(error::api_error_invalid_input(kUnsupportedImage));
  }
  NewVisualAsset upload;
  upload.byte_length = file->bytes.size();
  // This is a view into the upload's buffer and holds no bytes of its own, so it must not be used
  // once that buffer is released below.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file->bytes.data()), file->bytes.size());
  upload.asset = records::Asset{util::new_id(),        std::move(workspace_id), std::move(file->filename),
                                std::move(file->media_type), util::encode_base64(bytes), util::now_rfc3339(), true};
  // Swapping with an empty string gives the raw buffer back at once, where clear() may keep its
  // capacity. Otherwise the raw image would stay in memory beside its base64 text during the
  // database wait.
  std::string().swap(file->bytes);

  auto body = [upload = std::move(upload)](db::Connection& c) { return store_visual_asset(c, upload); };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto item = settle(std::move(result));
  if (!item) co_return std::unexpected(std::move(item.error()));
  co_return http::json_response(201, *item);
}

boost::asio::awaitable<http::HandlerResult> list_visual_assets(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) { return load_visual_assets(c, id); };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto items = settle(std::move(result));
  if (!items) co_return std::unexpected(std::move(items.error()));
  co_return http::json_response(200, *items);
}

boost::asio::awaitable<http::HandlerResult> delete_visual_asset(app::AppState state, db::BlockingExecutor blocking,
                                                                http::Request request) {
  auto body = [workspace_id = request.param("id").value, asset_id = request.param("asset_id").value](
                  db::Connection& c) { return remove_visual_asset(c, workspace_id, asset_id); };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto removed = settle(std::move(result));
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  // The helper's true carries no information; success is told by the empty 204.
  co_return http::empty_response(204);
}

}  // namespace qw::api
