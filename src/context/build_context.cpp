/*
 * Assembles a context in memory from a request, an optional scene and stored records. Control runs
 * through build_context: input checks, then the freshness baseline, the list of inherited contexts
 * and the gathering of sources, and last the messages and the remaining fields. Sources pass
 * through push_context_source, which drops repeats and gives numbers, so the order of gathering
 * decides the numbers the messages show. GatheredMaterial carries sources, scenes and visuals
 * between these steps and is moved into the result only once the messages have been made from it.
 */
#include "context/build_context.h"

#include <algorithm>
#include <utility>

#include "context/context_messages.h"
#include "context/context_sources.h"
#include "context/inherited_material.h"
#include "db/anchor_statements.h"
#include "db/context_lookup_statements.h"
#include "db/storage_api_error.h"
#include "db/workspace_statements.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/uuid.h"

namespace qw::context {

namespace {

constexpr std::string_view kBlankQuestionMessage = "讨论问题不能为空";
constexpr std::string_view kRewriteNeedsOneAnchorMessage = "改写模式需要一个精确选段";
constexpr std::string_view kCanvasNeedsWriteScopeMessage = "画布提案需要明确的目标画布及写入范围";

// The selection's documents at their current versions and the scene's canvas at the revision the
// snapshot carries. Inherited, frozen and extra sources add nothing.
std::expected<records::Freshness, error::ApiError> freshness_baseline(
    db::Connection& connection, std::string_view workspace_id, const records::ContextInput& input,
    const std::optional<records::SceneSnapshot>& scene) {
  // A working copy, since the documents behind anchors and scene objects are added to it while
  // `input` stays as given.
  std::vector<std::string> document_ids = input.document_ids;
  for (const std::string& anchor_id : input.anchor_ids) {
    auto anchor = db::get_anchor(connection, anchor_id);
    // This lookup takes no workspace. The anchor's document joins the list, and the version lookup
    // below is what ties it to the workspace.
    if (!anchor) return std::unexpected(db::api_error_from_sqlite(anchor.error()));
    document_ids.push_back(std::move(anchor->document_id));
  }
  records::Freshness baseline;
  if (scene) {
    for (const records::SceneObject& object : scene->objects) {
      // Objects without a document, such as plain shapes, have no version to record and are passed
      // over.
      if (object.document_id) document_ids.push_back(*object.document_id);
    }
    baseline.canvases.emplace(scene->canvas_id, scene->revision);
  }
  for (const std::string& document_id : document_ids) {
    // A document reached twice, say selected directly and again through an anchor, is looked up
    // once and keeps one entry.
    if (baseline.documents.contains(document_id)) continue;
    // Filtered by workspace: a document of another workspace is as missing as one that never was.
    auto version = db::get_document_current_version_in_workspace(connection, document_id, workspace_id);
    if (!version) return std::unexpected(db::api_error_from_sqlite(version.error()));
    baseline.documents.emplace(document_id, *version);
  }
  return baseline;
}

// Every source in the order it is added: inherited contexts, selected documents, anchors, frozen
// sources, then the caller's own.
std::expected<GatheredMaterial, error::ApiError> gather_material(db::Connection& connection,
                                                                 std::string_view workspace_id,
                                                                 const records::ContextInput& input,
                                                                 const std::vector<std::string>& inherited_ids,
                                                                 std::vector<records::ContextSource> extra_sources) {
  GatheredMaterial material;
  for (const std::string& context_id : inherited_ids) {
    // Inherited contexts go first into the same material, so a document that is also selected
    // below keeps its earlier place and number.
    if (auto added = add_inherited_context(connection, workspace_id, context_id, material); !added) {
      return std::unexpected(added.error());
    }
  }
  // Takes the loader's result still wrapped, so a failed load and a failed push leave by the same
  // path and the loops below need one check each.
  auto push =
      [&](std::expected<records::ContextSource, error::ApiError> source) -> std::expected<void, error::ApiError> {
    if (!source) return std::unexpected(source.error());
    return push_context_source(connection, material.sources, std::move(*source));
  };
  for (const std::string& document_id : input.document_ids) {
    if (auto pushed = push(load_document_source(connection, workspace_id, document_id, std::nullopt)); !pushed) {
      return std::unexpected(pushed.error());
    }
  }
  for (const std::string& anchor_id : input.anchor_ids) {
    if (auto pushed = push(load_anchor_material(connection, workspace_id, anchor_id)); !pushed) {
      return std::unexpected(pushed.error());
    }
  }
  for (const records::FrozenSource& frozen : input.frozen_sources) {
    if (auto pushed = push(load_frozen_source(connection, workspace_id, frozen)); !pushed) {
      return std::unexpected(pushed.error());
    }
  }
  // Each extra source is moved into a successful result to fit `push`. It gets its number there,
  // whatever number it came with.
  for (records::ContextSource& extra : extra_sources) {
    if (auto pushed = push(std::move(extra)); !pushed) return std::unexpected(pushed.error());
  }
  return material;
}

// Frames, groups and connectors only arrange the scene; they are no sources of a run.
bool is_run_source(const records::SceneObject& object) {
  using Kind = records::SceneObjectKind;
  return object.kind != Kind::frame && object.kind != Kind::group && object.kind != Kind::connector;
}

// Must run while the snapshot still holds its objects, so build_context calls it before moving the
// scene away. The ids keep the snapshot's order.
records::RunOrigin scene_origin(const records::SceneSnapshot& scene) {
  records::RunOrigin origin;
  origin.canvas_id = scene.canvas_id;
  for (const records::SceneObject& object : scene.objects) {
    if (is_run_source(object)) origin.source_ids.push_back(object.id);
  }
  origin.write_region = scene.write_scope.bounds;
  return origin;
}

// Only the last scene counts: an earlier one that allows writing does not help if the last does
// not. Permission to create or a single listed object id is enough; the bounds play no part in the
// decision.
bool allows_canvas_writes(const std::vector<records::SceneSnapshot>& scenes) {
  if (scenes.empty()) return false;
  const records::WriteScope& scope = scenes.back().write_scope;
  return scope.allow_create || !scope.object_ids.empty();
}

// Keeps the order of first appearance, which a sorted set would lose: sources of documents d2, d1,
// d2 give [d2, d1]. The search is linear over the ids found so far.
std::vector<std::string> ordered_document_ids(const std::vector<records::ContextSource>& sources) {
  std::vector<std::string> ids;
  for (const records::ContextSource& source : sources) {
    if (std::find(ids.begin(), ids.end(), source.document_id) == ids.end()) ids.push_back(source.document_id);
  }
  return ids;
}

}  // namespace

std::expected<records::Context, error::ApiError> build_context(db::Connection& connection,
                                                               std::string_view workspace_id,
                                                               const records::ContextInput& input, std::string prompt,
                                                               std::vector<records::ContextSource> extra_sources,
                                                               std::optional<records::SceneSnapshot> scene) {
  if (auto workspace = db::get_workspace(connection, workspace_id); !workspace) {
    return std::unexpected(db::api_error_from_sqlite(workspace.error()));
  }
  if (util::is_blank(input.question)) return std::unexpected(error::api_error_invalid_input(kBlankQuestionMessage));
  // Counts the anchors named in the request itself, so anchored excerpts that arrive through
  // inherited contexts or extra sources do not satisfy rewrite mode. Other modes accept any number
  // of anchors, including none.
  if (input.mode == records::ContextMode::rewrite && input.anchor_ids.size() != 1) {
    return std::unexpected(error::api_error_invalid_input(kRewriteNeedsOneAnchorMessage));
  }
  // Comes before the gathering, so a missing document is reported ahead of any fault in the
  // inherited contexts. It also reads the scene's canvas id and revision, which must happen before
  // the scene is moved below.
  auto baseline = freshness_baseline(connection, workspace_id, input, scene);
  if (!baseline) return std::unexpected(baseline.error());
  auto inherited_ids = inherited_context_list(connection, workspace_id, input);
  if (!inherited_ids) return std::unexpected(inherited_ids.error());
  auto material = gather_material(connection, workspace_id, input, *inherited_ids, std::move(extra_sources));
  if (!material) return std::unexpected(material.error());

  records::Context context;
  // The origin is read from the scene first, because the next statement moves the scene into the
  // material. Pushing it at the end makes it the one allows_canvas_writes looks at.
  if (scene) {
    context.origin = scene_origin(*scene);
    material->scenes.push_back(std::move(*scene));
  }
  // Checked only after the given scene has joined the list. Without a given scene, whichever scene
  // already stands last in the material decides, and an empty list fails.
  if (input.mode == records::ContextMode::canvas && !allows_canvas_writes(material->scenes)) {
    return std::unexpected(error::api_error_invalid_input(kCanvasNeedsWriteScopeMessage));
  }
  // The messages and the document ids read the material by reference, so they have to be made
  // before its sources and scenes are moved into the context below.
  context.messages = context_messages(std::move(prompt), material->sources, material->scenes, input.question);
  context.character_count = messages_character_count(context.messages);
  context.ordered_document_ids = ordered_document_ids(material->sources);
  context.id = util::new_id();
  context.workspace_id = std::string(workspace_id);
  context.mode = input.mode;
  context.question = input.question;
  context.document_ids = input.document_ids;
  context.anchor_ids = input.anchor_ids;
  context.sources = std::move(material->sources);
  context.inherited_context_ids = std::move(*inherited_ids);
  context.scenes = std::move(material->scenes);
  // The baseline was taken at the start of the build, so it names the versions found then; it is
  // not read again here.
  context.freshness = std::move(*baseline);
  context.visuals = std::move(material->visuals);
  context.created_at = util::now_rfc3339();
  return context;
}

}  // namespace qw::context
