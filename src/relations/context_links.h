#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/research.h"
#include "records/workspace.h"

// Context links: relations with include_in_context set. They join documents, each source coming
// before its target in the context document order, and the links of a workspace form no cycle.
namespace qw::relations {

// The context document order reached from `start_ids`: every document after the sources of its
// links, the sources of one document in their predecessor order (context_order, then created_at
// and id compared byte by byte). Walks depth first with an explicit stack, so long chains cannot
// exhaust the call stack. The first failure in walking order ends it, both 422 "invalid_input":
// "上下文文稿不存在：{id}" for a start id or a link source not among `documents` (only their ids
// are read), "参与上下文的连线形成了循环" for a cycle. Pure.
std::expected<std::vector<std::string>, error::ApiError> check_context_link_cycles(
    std::span<const std::string> start_ids, std::span<const records::Document> documents,
    std::span<const records::Relation> relations);

// Checks `candidate`, a relation about to be inserted or written back, against the other
// relations of its workspace: nothing when it is not in context; in context, a typed anchor or
// canvas-object side is refused before anything is read ("旧版上下文连线用于文稿端点，精确材料通过
// 上下文选择提交"), then the walk from its target runs over the stored links with the stored
// version of the candidate (same id) replaced by it. Storage failures pass unchanged. Only reads;
// runs inside the caller's transaction.
std::expected<void, error::ApiError> check_context_link(db::Connection& connection,
                                                        const records::Relation& candidate);

}  // namespace qw::relations
