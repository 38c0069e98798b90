/*
 * Vets the screenshots sent with a scene request and records them on the context. Each must name
 * objects of the last scene, then its asset's media type is looked up in the context's workspace
 * and matched against the accepted image types, and only then is it appended. The list grows
 * during the loop, so entries accepted before a failing one are still in the context when the
 * error returns.
 */
#include "context/visual_inputs.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "db/context_lookup_statements.h"
#include "db/storage_api_error.h"

namespace qw::context {

namespace {

constexpr std::string_view kObjectsOutsideSceneMessage = "图像范围需要关联本轮选中对象";
constexpr std::string_view kUnsupportedImageMessage = "视觉输入支持 PNG、JPEG、WebP 和 GIF";
constexpr std::array<std::string_view, 4> kImageMediaTypes = {"image/png", "image/jpeg", "image/webp", "image/gif"};

bool shows_scene_objects(const records::VisualInput& visual, const std::vector<records::SceneSnapshot>& scenes) {
  // Both tests are needed: all_of over no ids would be true, and back() on an empty vector is
  // undefined.
  if (visual.object_ids.empty() || scenes.empty()) return false;
  const std::vector<records::SceneObject>& objects = scenes.back().objects;
  return std::all_of(visual.object_ids.begin(), visual.object_ids.end(), [&](const std::string& id) {
    return std::any_of(objects.begin(), objects.end(),
                       [&](const records::SceneObject& object) { return object.id == id; });
  });
}

}  // namespace

std::expected<void, error::ApiError> attach_visual_inputs(db::Connection& connection, records::Context& context,
                                                          const std::vector<records::VisualInput>& visuals) {
  for (const records::VisualInput& visual : visuals) {
    if (!shows_scene_objects(visual, context.scenes)) {
      return std::unexpected(error::api_error_invalid_input(kObjectsOutsideSceneMessage));
    }
    auto media_type = db::get_asset_media_type_in_workspace(connection, visual.asset_id, context.workspace_id);
    if (!media_type) return std::unexpected(db::api_error_from_sqlite(media_type.error()));
    if (std::find(kImageMediaTypes.begin(), kImageMediaTypes.end(), *media_type) == kImageMediaTypes.end()) {
      return std::unexpected(error::api_error_invalid_input(kUnsupportedImageMessage));
    }
    // Searches the growing list by whole value, so a repeat within the same call is skipped too.
    if (std::find(context.visuals.begin(), context.visuals.end(), visual) == context.visuals.end()) {
      context.visuals.push_back(visual);
    }
  }
  return {};
}

}  // namespace qw::context
