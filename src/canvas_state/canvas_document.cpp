/*
 * Turns the stored JSON form of a canvas state into a live Yjs document. The Base64 text is
 * decoded, the bytes are applied in one transaction, and the document is returned only when
 * nothing is left pending. Each failing step returns its own message, so the order of the checks
 * decides which one the client sees.
 */
#include "canvas_state/canvas_document.h"

#include <string_view>
#include <utility>

#include "util/base64.h"
#include "util/kept_blocks.h"
#include "yjs/error.h"

namespace qw::canvas_state {

namespace {

constexpr std::string_view kMissingUpdate = "画布状态缺少 Yjs update";
constexpr std::string_view kNotBase64 = "画布 update 需要 Base64 编码";
constexpr std::string_view kMalformed = "画布 Yjs 数据格式错误";
constexpr std::string_view kUnapplicable = "画布 Yjs 数据加载失败";
constexpr std::string_view kIncomplete = "请提交完整画布状态";

}  // namespace

std::expected<CanvasDocument, error::ApiError> open_canvas_document(const json::Value& state) {
  const json::Value* update = state.find("update");
  if (update == nullptr || !update->is_string()) return std::unexpected(error::api_error_invalid_input(kMissingUpdate));
  auto bytes = util::decode_base64(update->as_string(), &util::KeptBlocks::shared());
  if (!bytes) return std::unexpected(error::api_error_invalid_input(kNotBase64));
  CanvasDocument document;
  // The result is dropped: the call makes the root "blocks" a map before the update is applied,
  // even if the update does not mention it.
  document.blocks();
  {
    // The inner scope ends the transaction before the return moves the document it was opened on.
    yjs::Transaction transaction(document.doc);
    if (auto applied = transaction.apply_update(*bytes); !applied) {
      bool malformed = applied.error().kind == yjs::ErrorKind::malformed_update;
      return std::unexpected(error::api_error_invalid_input(malformed ? kMalformed : kUnapplicable));
    }
    // An update that builds on others not included applies without an error, but Yjs sets aside
    // what it cannot integrate yet; such a partial state is refused.
    if (document.doc.has_pending_structs() || document.doc.has_pending_delete_set()) {
      return std::unexpected(error::api_error_invalid_input(kIncomplete));
    }
    transaction.commit();
  }
  return document;
}

}  // namespace qw::canvas_state
