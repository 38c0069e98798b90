/*
 * Collects material that already stored contexts hold so that a new context can reuse it. One step
 * turns the request into a list of distinct context ids, following selected discussions to the
 * context named in their metadata; another loads one such context and merges its sources, visuals
 * and scenes into the caller's lists. Single frozen sources are fetched separately by context id
 * and number. Both ways of loading go through the same workspace check, differing in the message
 * they fail with.
 */
#include "context/inherited_material.h"

#include <algorithm>
#include <utility>

#include "context/context_sources.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/storage_api_error.h"
#include "records/scene.h"

namespace qw::context {

namespace {

constexpr std::string_view kMissingContextScopeCode = "missing_context_scope";
constexpr std::string_view kInheritedOfOtherWorkspaceMessage = "继承的上下文属于其他工作区";
constexpr std::string_view kFrozenOfOtherWorkspaceMessage = "冻结材料属于其他工作区";
constexpr std::string_view kFrozenNumberUnknownMessage = "冻结材料编号不存在";

error::ApiError missing_context_scope(std::string_view title) {
  return error::api_error_new(422, kMissingContextScopeCode,
                              "讨论 " + std::string(title) + " 缺少来源快照，请明确选择材料范围");
}

// Relations, write scope, viewport and entry do not tell scenes apart.
bool same_scene(const records::SceneSnapshot& left, const records::SceneSnapshot& right) {
  // Two snapshots count as the same when canvas, revision and objects agree. When one that differs
  // in its viewport alone is merged, it is dropped and the one already in the list stays.
  return left.canvas_id == right.canvas_id && left.revision == right.revision &&
         records::scene_objects_equal(left.objects, right.objects);
}

// Keeps the first of equal items and the order of arrival. The item is compared against the whole
// list before it is moved in, so the cost grows with the list's length; an item that is already
// present is discarded.
template <class T, class Same>
void append_new(std::vector<T>& list, T item, Same same) {
  auto present = [&](const T& existing) { return same(existing, item); };
  if (std::none_of(list.begin(), list.end(), present)) list.push_back(std::move(item));
}

// Loads the context first and compares its workspace afterwards, so a missing id gives the storage
// error and a foreign one gives the caller's message. The result belongs to the caller, which may
// move parts out of it.
std::expected<records::Context, error::ApiError> context_in_workspace(db::Connection& connection,
                                                                      std::string_view context_id,
                                                                      std::string_view workspace_id,
                                                                      std::string_view other_workspace_message) {
  auto context = db::get_context(connection, context_id);
  if (!context) return std::unexpected(db::api_error_from_sqlite(context.error()));
  if (context->workspace_id != workspace_id) {
    return std::unexpected(error::api_error_invalid_input(other_workspace_message));
  }
  return std::move(*context);
}

}  // namespace

// The returned pointer refers to the string inside the document's metadata, so the document has to
// outlive its use. Metadata with another JSON type under the key is treated like a missing key.
const std::string* discussion_context_id(const records::Document& document) {
  const json::Value* context_id = document.metadata.find("context_id");
  if (context_id == nullptr || !context_id->is_string()) return nullptr;
  return &context_id->as_string();
}

std::expected<std::vector<std::string>, error::ApiError> inherited_context_list(db::Connection& connection,
                                                                                std::string_view workspace_id,
                                                                                const records::ContextInput& input) {
  std::vector<std::string> ids = input.inherit_context_ids;
  if (input.inherit_discussion_sources) {
    for (const std::string& document_id : input.document_ids) {
      // The lookup comes before the kind test, so a selected document that is not a discussion
      // still has to exist in the workspace.
      auto document = db::get_document_in_workspace(connection, document_id, workspace_id);
      if (!document) return std::unexpected(db::api_error_from_sqlite(document.error()));
      if (document->kind != records::DocumentKind::discussion) continue;
      const std::string* context_id = discussion_context_id(*document);
      if (context_id == nullptr) return std::unexpected(missing_context_scope(document->title));
      ids.push_back(*context_id);
    }
  }
  std::vector<std::string> distinct;
  // Ids requested directly come before those found through discussions, and the first position
  // wins: requested a, b and found b, c give a, b, c.
  for (std::string& id : ids) append_new(distinct, std::move(id), std::equal_to<>());
  return distinct;
}

// Works directly on the caller's lists. When a source cannot be added, the sources pushed before
// it stay in the list, so the caller has to give up the material after a failure.
std::expected<void, error::ApiError> add_inherited_context(db::Connection& connection, std::string_view workspace_id,
                                                           std::string_view context_id, GatheredMaterial& material) {
  auto context = context_in_workspace(connection, context_id, workspace_id, kInheritedOfOtherWorkspaceMessage);
  if (!context) return std::unexpected(context.error());
  for (records::ContextSource& source : context->sources) {
    if (auto pushed = push_context_source(connection, material.sources, std::move(source)); !pushed) return pushed;
  }
  // Visuals are compared as whole values, unlike scenes, which use the narrower comparison above.
  for (records::VisualInput& visual : context->visuals)
    append_new(material.visuals, std::move(visual), std::equal_to<>());
  for (records::SceneSnapshot& scene : context->scenes) append_new(material.scenes, std::move(scene), same_scene);
  return {};
}

std::expected<records::ContextSource, error::ApiError> load_frozen_source(db::Connection& connection,
                                                                          std::string_view workspace_id,
                                                                          const records::FrozenSource& frozen) {
  auto context = context_in_workspace(connection, frozen.context_id, workspace_id, kFrozenOfOtherWorkspaceMessage);
  if (!context) return std::unexpected(context.error());
  for (records::ContextSource& source : context->sources) {
    // The source is moved out of the context loaded for this call. It keeps the number it had
    // there, so the caller must not take that number as its place in a new context.
    if (source.number == frozen.number) return std::move(source);
  }
  return std::unexpected(error::api_error_invalid_input(kFrozenNumberUnknownMessage));
}

}  // namespace qw::context
