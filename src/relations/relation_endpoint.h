#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/research.h"

// The two sides of a relation checked against storage. Both functions only read: they run on the
// locked connection inside the caller's transaction (if any) and never open or end one.
namespace qw::relations {

// One side as stored: the endpoint key and the typed reference behind it, if any.
struct ResolvedEndpoint {
  std::string key;
  std::optional<records::ResearchEndpoint> ref;
  bool operator==(const ResolvedEndpoint&) const = default;
};

// Passes when `endpoint` names something of `workspace_id`:
// - a document: the lookup's 404, or 422 "文稿属于其他工作区";
// - an anchor: 404, or 422 "关系端点的片段属于其他工作区";
// - a canvas object: the context (404), its workspace ("关系端点的场景属于其他工作区", the canvas
//   then not read), the canvas (404) and its workspace (the same message), the object in the
//   context's frozen scenes of that canvas (find_frozen_scene_object's failure), and an unlinked
//   free idea ("场景端点用于自由想法；文稿和片段使用相应的内容标识").
// A storage failure gives the 500 internal error.
std::expected<void, error::ApiError> check_endpoint_workspace(db::Connection& connection,
                                                              std::string_view workspace_id,
                                                              const records::ResearchEndpoint& endpoint);

// One side of a relation request as it will be stored. A bare id must name a document of the
// workspace (so an anchor's bare id is the document lookup's 404); a typed reference is checked
// with check_endpoint_workspace first, then an id given beside it must equal its key, else 422
// "关系端点标识与类型引用不一致". Neither given: 422 "缺少关系端点".
std::expected<ResolvedEndpoint, error::ApiError> resolve_relation_endpoint(
    db::Connection& connection, std::string_view workspace_id, const std::optional<std::string>& id,
    const std::optional<records::ResearchEndpoint>& endpoint);

}  // namespace qw::relations
