#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// Screenshots attached to questions: assets marked temporary, apart from the stored files of
// imports. An item is {"byte_length", "created_at", "filename", "id", "media_type", "references",
// "url"}; the workspace's updated_at is never touched.
namespace qw::api {

// POST /workspaces/{id}/visual-assets with one multipart "file" part of type image/png,
// image/jpeg, image/webp or image/gif (exact text; else 422 "提问截图支持 PNG、JPEG、WebP 和
// GIF"): 201, its item with "references" []. An unknown workspace is 404 after the body was read.
boost::asio::awaitable<http::HandlerResult> upload_visual_asset(app::AppState state, db::BlockingExecutor blocking,
                                                                http::Request request);

// GET /workspaces/{id}/visual-assets: 200, the items by created_at, then id, each with its
// references; 404 for an unknown workspace.
boost::asio::awaitable<http::HandlerResult> list_visual_assets(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request);

// DELETE /workspaces/{id}/visual-assets/{asset_id}: 204. 404 for no such asset in the workspace,
// 422 "此入口处理提问截图；导入材料保留在文稿中" for an import's file, 409 "asset_in_use" with
// {"asset_id", "references"} while anything refers to it; the check and the delete are one
// transaction.
boost::asio::awaitable<http::HandlerResult> delete_visual_asset(app::AppState state, db::BlockingExecutor blocking,
                                                                http::Request request);

}  // namespace qw::api
