#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/context.h"
#include "records/workspace.h"

// What a new context takes over from earlier contexts: their sources, screenshots and scenes, the
// contexts behind selected discussions, and single frozen sources.
namespace qw::context {

// The text under "context_id" in a document's metadata (the context a discussion was answered
// from), or null when the metadata holds no text there.
const std::string* discussion_context_id(const records::Document& document);

// The contexts a new context inherits: `input.inherit_context_ids` in order, then, while
// `input.inherit_discussion_sources` is set, the "context_id" of every discussion among
// `input.document_ids`, each id once at its first position. A discussion without a text
// "context_id" fails with 422 "missing_context_scope" "讨论 {title} 缺少来源快照，请明确选择材料范围";
// a selected document missing in the workspace fails as get_document_in_workspace does.
std::expected<std::vector<std::string>, error::ApiError> inherited_context_list(db::Connection& connection,
                                                                                std::string_view workspace_id,
                                                                                const records::ContextInput& input);

// The lists a context's material is gathered into, in the order it is added.
struct GatheredMaterial {
  std::vector<records::ContextSource> sources;
  std::vector<records::VisualInput> visuals;
  std::vector<records::SceneSnapshot> scenes;
};

// Adds the sources (renumbered, anchors resolved again), screenshots and scenes of the stored
// context `context_id` to `material`, dropping those already there. Fails with 404 for a missing
// context and 422 "继承的上下文属于其他工作区" for one of another workspace.
std::expected<void, error::ApiError> add_inherited_context(db::Connection& connection, std::string_view workspace_id,
                                                           std::string_view context_id, GatheredMaterial& material);

// The source numbered `frozen.number` in the stored context `frozen.context_id`, as stored. Fails
// with 404 for a missing context, 422 "冻结材料属于其他工作区" for one of another workspace and 422
// "冻结材料编号不存在" for a number it does not hold.
std::expected<records::ContextSource, error::ApiError> load_frozen_source(db::Connection& connection,
                                                                          std::string_view workspace_id,
                                                                          const records::FrozenSource& frozen);

}  // namespace qw::context
