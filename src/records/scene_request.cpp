/*
 * Reads the scene-context body as whichever SceneRequest shape fits, leaving content type, syntax
 * and shape checks to read_json_body.
 */
#include "records/scene_request.h"

#include "json/request_body.h"

namespace qw::records {

std::expected<SceneRequest, json::Refusal> parse_scene_request_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body) {
  return json::read_json_body<SceneRequest>(content_type, body);
}

}  // namespace qw::records
