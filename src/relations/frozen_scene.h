#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "error/api_error.h"
#include "records/context.h"
#include "records/research.h"
#include "records/scene.h"

// Canvas objects as a stored context froze them in its scenes. Everything here works on values
// the caller has loaded and reads no storage.
namespace qw::relations {

// An object and the scene it was taken from; both refer into the caller's list of scenes.
struct FrozenSceneObject {
  const records::SceneSnapshot& scene;
  const records::SceneObject& object;
};

// A free idea: an object of kind "idea", "text" or "shape", the kinds that name no research item
// of their own.
bool is_free_idea(records::SceneObjectKind kind);

// True for a free idea that carries neither a document_id nor an anchor_id: the only object a
// canvas-object endpoint may name.
bool is_unlinked_free_idea(const records::SceneObject& object);

// The first object with id `instance_id` in the last scene of `canvas_id` that holds one, scenes
// searched from the last to the first. None anywhere: 422 "关系端点未包含在指定的冻结场景中".
std::expected<FrozenSceneObject, error::ApiError> find_frozen_scene_object(
    const std::vector<records::SceneSnapshot>& scenes, std::string_view canvas_id, std::string_view instance_id);

// The typed endpoint of an object of the context's last canvas: its anchor when it has one, else
// its document, else (for a free idea) the object itself as frozen in this context. Fails with
// 422 "关系端点缺少场景" for a context without scenes, "该画布对象尚无可引用的研究内容" for an
// object that is none of these, or the failure of find_frozen_scene_object; only scenes of the
// last scene's canvas are searched.
std::expected<records::ResearchEndpoint, error::ApiError> resolve_scene_object_endpoint(
    const records::Context& context, std::string_view instance_id);

}  // namespace qw::relations
