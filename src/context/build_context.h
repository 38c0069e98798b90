#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/context.h"
#include "records/scene.h"

// Building a context: the question, its mode and the numbered sources chosen for it, frozen
// with the two messages a run will send and the versions its freshness is later judged against.
namespace qw::context {

// The context that `input` asks for in `workspace_id`, with a new id and the current time; it is
// not stored. `prompt` is the mode's system prompt. `extra_sources` (the scene route's material,
// unnumbered, in order) are added after every other source, repeats dropped; `scene`, when given,
// becomes the last scene, the origin of runs, part of the freshness baseline and of the user
// message. The first failing check, in this order, is returned: a missing workspace (404), a
// blank question (422 "讨论问题不能为空"), rewrite without exactly one anchor (422 "改写模式需要一个
// 精确选段"), a missing anchor (404), a selected or scene document missing in this workspace (404),
// a selected discussion without a text "context_id" (422 "missing_context_scope", only while
// inherit_discussion_sources is set), a missing inherited context (404) or one of another
// workspace (422 "继承的上下文属于其他工作区"), a failing document or anchor source, a frozen source
// of a missing context (404), of another workspace (422 "冻结材料属于其他工作区") or with an unknown
// number (422 "冻结材料编号不存在"), and canvas mode without a scene that lets it write (422
// "画布提案需要明确的目标画布及写入范围").
// REQUIRES: the caller holds the connection and has begun the transaction it stores the context in;
// it rolls back when this fails. Only reads.
std::expected<records::Context, error::ApiError> build_context(db::Connection& connection,
                                                               std::string_view workspace_id,
                                                               const records::ContextInput& input, std::string prompt,
                                                               std::vector<records::ContextSource> extra_sources,
                                                               std::optional<records::SceneSnapshot> scene);

}  // namespace qw::context
