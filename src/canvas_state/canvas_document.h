#pragma once

#include <expected>

#include "error/api_error.h"
#include "json/value.h"
#include "yjs/doc.h"
#include "yjs/types.h"

// A canvas's editor state opened as a Yjs document for one operation. The document is never kept
// between requests: each operation opens it from the stored JSON, edits it in one write
// transaction, encodes it back and drops it.
namespace qw::canvas_state {

struct CanvasDocument {
  yjs::Doc doc;  // edits go under its random client id, never one of the applied update

  // The root map "blocks" (block id to block), made when absent.
  yjs::Map blocks() { return doc.get_map("blocks"); }
};

// Opens a state: "update" must be a string of canonical, padded standard Base64 holding one
// complete Yjs v1 update. Fails with 422 "invalid_input" and, in the order checked:
// "画布状态缺少 Yjs update" (no string "update", or the state is not an object), "画布 update 需要
// Base64 编码", "画布 Yjs 数据格式错误" (not a v1 update), "画布 Yjs 数据加载失败" (cannot be
// applied), "请提交完整画布状态" (structs or deletions left pending). "format" is not looked at.
std::expected<CanvasDocument, error::ApiError> open_canvas_document(const json::Value& state);

}  // namespace qw::canvas_state
