#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/scene_request.h"

// The canvas editor's own account of a selection (a projection of the canvas and the materials
// the user ticked), turned into the scene form of a scene-context request.
namespace qw::context {

// The scene form of `input` for the route's workspace `workspace_id`: one scene object for each
// projected object that has an included material or is among the write scope's object ids, in
// projection order, its read scope set by its materials in their order; the anchors of included
// anchor materials (repeats kept) and one frozen source per history material; no document ids,
// no inherited contexts, inherit_discussion_sources false. The first failing check is returned:
// a projection of another workspace (422 "场景投影属于其他工作区"), a repeated instance id (422
// "场景实例标识重复"), an included material naming no projected object (422 "选入材料缺少对应场景
// 对象"), then per kept object an unsupported kind (422 "场景对象类型不受支持") and the checks of
// its materials: a missing anchor, document or context (404), an anchor of another workspace (422
// "选入锚点属于其他工作区"), a body excerpt of another document (422 "选段与场景文稿引用不一致"), a
// fragment card of another anchor (422 "片段卡片与所选锚点不一致"), a full text of another
// document (422 "选入正文与场景文稿引用不一致"), a body of a document or fragment card without a
// material reference (422 "所选正文缺少精确材料引用"), a history material of an object without a
// document (422 "历史来源缺少讨论文稿"), of a document of another workspace (422 "文稿属于其他
// 工作区"), of a discussion without a text "context_id" (422 "讨论缺少历史上下文，请补选来源") or
// whose key names no source of that context (422 "勾选的历史材料未包含在讨论快照中").
// REQUIRES: the caller holds the connection (and its transaction). Only reads.
std::expected<records::SceneContextInput, error::ApiError> scene_input_from_projection(
    db::Connection& connection, const records::ProjectionInput& input, std::string_view workspace_id);

}  // namespace qw::context
