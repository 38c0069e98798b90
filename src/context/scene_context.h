#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/context.h"
#include "records/scene_request.h"

// A context built from a canvas selection: the selection is checked against the database, frozen
// as the context's scene, and its excerpt and full-text objects become the last sources.
namespace qw::context {

// Mode name ("discussion", "rewrite", "relation", "canvas") to its system prompt.
using PromptTable = std::map<std::string, std::string>;

// Builds and stores the scene context that `request` asks for in `workspace_id`, in one
// transaction begun here; the first failing check ends the call, rolled back, storing nothing.
// In order: the projection's own checks (scene_input_from_projection), a mode without a prompt in
// `prompts` (422 "服务尚未配置此模式的提示词"), a missing canvas (404) or one of another workspace
// (422 "画布属于其他工作区"), a canvas revision other than the expected one (409 with the canvas's
// revision); then per object in request order: an empty or repeated id (422 "场景对象标识需要唯一且
// 非空"), bad bounds (check_canvas_bounds), a rotation that is not finite (422 "旋转角度需要有限
// 数值"), a document missing in the workspace (404, 422 "文稿属于其他工作区"), an anchor outside an
// excerpt read that is missing (404) or does not match the object (422 "场景片段实例与锚点来源不
// 一致"), the checks of its read scope (excerpt: 422 "片段阅读需要锚点", the anchor's source
// failures, 422 "片段对象与锚点来源不一致"; full: 422 "全文阅读需要文稿标识", 404, 409 with the
// document's current version, 422 "所选讨论缺少来源快照，请补选来源材料"; inline: 422 "文稿引用应
// 明确选择片段、全文或定位范围"), a relation missing (404) or of another workspace (422 "研究关系
// 属于其他工作区"); then the write scope's bounds and its object ids (422 "写入对象需要包含在当前
// 场景选择中"), the failures of build_context and of attach_visual_inputs, and storage failures.
// REQUIRES: the caller holds the connection lock and no transaction is open on it.
std::expected<records::Context, error::ApiError> create_scene_context_blocking(db::Connection& connection,
                                                                               const PromptTable& prompts,
                                                                               std::string_view workspace_id,
                                                                               records::SceneRequest request);

}  // namespace qw::context
