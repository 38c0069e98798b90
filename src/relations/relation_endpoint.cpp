/*
 * Checks that a relation's side names something in the relation's own workspace and gives it the
 * form in which it is stored. resolve_relation_endpoint takes either a bare id, looked up as a
 * document, or a typed reference, which check_endpoint_workspace passes to the check for its type.
 * Lookup failures go through storage_failure, while rules broken by the request become
 * invalid-input errors here. The first failure ends the check.
 */
#include "relations/relation_endpoint.h"

#include <variant>

#include "db/anchor_statements.h"
#include "db/canvas_statements.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "relations/endpoint_key.h"
#include "relations/frozen_scene.h"
#include "relations/storage_failure.h"

namespace qw::relations {

namespace {

constexpr std::string_view kAnchorOfOtherWorkspace = "关系端点的片段属于其他工作区";
constexpr std::string_view kSceneOfOtherWorkspace = "关系端点的场景属于其他工作区";
constexpr std::string_view kNotAFreeIdea = "场景端点用于自由想法；文稿和片段使用相应的内容标识";
constexpr std::string_view kMissingEndpoint = "缺少关系端点";
constexpr std::string_view kKeyMismatch = "关系端点标识与类型引用不一致";

using Checked = std::expected<void, error::ApiError>;

// The workspace is part of this lookup, so no comparison follows as it does for anchors and canvas
// objects.
Checked check_document(db::Connection& c, std::string_view workspace_id, const records::ResearchDocument& document) {
  auto found = db::get_document_in_workspace(c, document.id, workspace_id);
  if (!found) return storage_failure<void>(found.error());
  return {};
}

Checked check_anchor(db::Connection& c, std::string_view workspace_id, const records::ResearchAnchor& anchor) {
  auto found = db::get_anchor(c, anchor.id);
  if (!found) return storage_failure<void>(found.error());
  // The anchor is fetched by id alone, so without this comparison a relation could point at
  // another workspace's anchor.
  if (found->workspace_id != workspace_id) {
    return std::unexpected(error::api_error_invalid_input(kAnchorOfOtherWorkspace));
  }
  return {};
}

Checked check_canvas_object(db::Connection& c, std::string_view workspace_id,
                            const records::ResearchCanvasObject& object) {
  auto context = db::get_context(c, object.context_id);
  if (!context) return storage_failure<void>(context.error());
  if (context->workspace_id != workspace_id) {
    return std::unexpected(error::api_error_invalid_input(kSceneOfOtherWorkspace));
  }
  // The canvas is read from storage as well as from the frozen scenes: an object frozen in a
  // context is refused once the lookup of its canvas fails.
  auto canvas = db::get_canvas(c, object.canvas_id);
  if (!canvas) return storage_failure<void>(canvas.error());
  if (canvas->workspace_id != workspace_id) {
    return std::unexpected(error::api_error_invalid_input(kSceneOfOtherWorkspace));
  }
  // `found` refers into context->scenes, so `context` must stay alive until the free-idea test
  // below is done.
  auto found = find_frozen_scene_object(context->scenes, object.canvas_id, object.instance_id);
  if (!found) return std::unexpected(found.error());
  // An object linked to a document or anchor is refused, so that the same material is not stored
  // under both a scene key and its own id.
  if (!is_unlinked_free_idea(found->object)) return std::unexpected(error::api_error_invalid_input(kNotAFreeIdea));
  return {};
}

}  // namespace

std::expected<void, error::ApiError> check_endpoint_workspace(db::Connection& connection,
                                                              std::string_view workspace_id,
                                                              const records::ResearchEndpoint& endpoint) {
  // Carries the connection and workspace into std::visit, which passes only the endpoint's
  // alternative. It holds references and views, so it must not outlive this call.
  struct Check {
    db::Connection& c;
    std::string_view workspace_id;
    Checked operator()(const records::ResearchDocument& d) const { return check_document(c, workspace_id, d); }
    Checked operator()(const records::ResearchAnchor& a) const { return check_anchor(c, workspace_id, a); }
    Checked operator()(const records::ResearchCanvasObject& o) const { return check_canvas_object(c, workspace_id, o); }
  };
  return std::visit(Check{connection, workspace_id}, static_cast<const records::ResearchEndpoint::variant&>(endpoint));
}

std::expected<ResolvedEndpoint, error::ApiError> resolve_relation_endpoint(
    db::Connection& connection, std::string_view workspace_id, const std::optional<std::string>& id,
    const std::optional<records::ResearchEndpoint>& endpoint) {
  if (!endpoint) {
    if (!id) return std::unexpected(error::api_error_invalid_input(kMissingEndpoint));
    // Only the success of the lookup matters; the id itself becomes the key and the typed
    // reference stays empty.
    auto document = db::get_document_in_workspace(connection, *id, workspace_id);
    if (!document) return storage_failure<ResolvedEndpoint>(document.error());
    return ResolvedEndpoint{*id, std::nullopt};
  }
  if (auto checked = check_endpoint_workspace(connection, workspace_id, *endpoint); !checked) {
    return std::unexpected(checked.error());
  }
  std::string key = research_endpoint_key(*endpoint);
  // The id must equal the whole key. For a canvas object with context c1, canvas k1 and instance
  // i1 that is "scene:c1:k1:i1", and "i1" alone is refused.
  if (id && *id != key) return std::unexpected(error::api_error_invalid_input(kKeyMismatch));
  return ResolvedEndpoint{std::move(key), endpoint};
}

}  // namespace qw::relations
