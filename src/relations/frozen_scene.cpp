/*
 * Finds canvas objects in a context's frozen scenes and turns them into typed endpoints.
 * resolve_scene_object_endpoint picks the canvas and leaves the search to
 * find_frozen_scene_object, which relation_endpoint.cpp also uses to check canvas-object
 * endpoints.
 */
#include "relations/frozen_scene.h"

#include <ranges>
#include <string>

namespace qw::relations {

namespace {

constexpr std::string_view kNotInFrozenScene = "关系端点未包含在指定的冻结场景中";
constexpr std::string_view kNoScene = "关系端点缺少场景";
constexpr std::string_view kNothingToReference = "该画布对象尚无可引用的研究内容";

}  // namespace

bool is_free_idea(records::SceneObjectKind kind) {
  using K = records::SceneObjectKind;
  return kind == K::idea || kind == K::text || kind == K::shape;
}

bool is_unlinked_free_idea(const records::SceneObject& object) {
  return is_free_idea(object.kind) && !object.document_id && !object.anchor_id;
}

std::expected<FrozenSceneObject, error::ApiError> find_frozen_scene_object(
    const std::vector<records::SceneSnapshot>& scenes, std::string_view canvas_id, std::string_view instance_id) {
  // Going backwards makes the latest scene win, yet an object gone from it is still found earlier.
  // If scenes 1 and 3 show the canvas and only scene 1 holds the object, the one from scene 1 is
  // returned.
  for (const records::SceneSnapshot& scene : std::views::reverse(scenes)) {
    if (scene.canvas_id != canvas_id) continue;
    for (const records::SceneObject& object : scene.objects) {
      // The result holds references into `scenes`, so the caller must keep that list alive and
      // unchanged while using it.
      if (object.id == instance_id) return FrozenSceneObject{scene, object};
    }
  }
  return std::unexpected(error::api_error_invalid_input(kNotInFrozenScene));
}

std::expected<records::ResearchEndpoint, error::ApiError> resolve_scene_object_endpoint(
    const records::Context& context, std::string_view instance_id) {
  if (context.scenes.empty()) return std::unexpected(error::api_error_invalid_input(kNoScene));
  const std::string& canvas_id = context.scenes.back().canvas_id;
  auto found = find_frozen_scene_object(context.scenes, canvas_id, instance_id);
  if (!found) return std::unexpected(found.error());
  const records::SceneObject& object = found->object;
  // The anchor is tested first because an object may carry both ids, and the anchor must then win
  // over the document.
  if (object.anchor_id) return records::ResearchAnchor{*object.anchor_id};
  if (object.document_id) return records::ResearchDocument{*object.document_id};
  // Both ids are absent by now, so the object is an unlinked free idea, as check_canvas_object
  // demands of a canvas-object endpoint.
  if (is_free_idea(object.kind)) {
    return records::ResearchCanvasObject{context.id, canvas_id, std::string(instance_id)};
  }
  return std::unexpected(error::api_error_invalid_input(kNothingToReference));
}

}  // namespace qw::relations
