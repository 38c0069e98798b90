/*
 * Reads and writes canvases through their JSON descriptions: the card list as stored text, a whole
 * canvas as a value, and the save body from a request.
 */
#include "records/scene_canvas.h"

#include "json/convert.h"
#include "json/request_body.h"
#include "records/stored_text.h"

namespace qw::records {

std::expected<std::string, json::JsonError> write_canvas_objects_json(const std::vector<CanvasObject>& objects) {
  // A card with x = NaN is written as "x":null, which does not read back as a required double, so
  // the write fails here and not at a later load.
  return stored_json_text(objects);
}

std::expected<std::vector<CanvasObject>, json::JsonError> deserialize_canvas_objects_json(std::string_view text) {
  return json::from_stored_json_text<std::vector<CanvasObject>>(text);
}

json::Value canvas_to_value(const Canvas& canvas) { return json::to_json_value(canvas); }

std::expected<CanvasUpdate, json::Refusal> parse_canvas_update_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body) {
  return json::read_json_body<CanvasUpdate>(content_type, body);
}

}  // namespace qw::records
