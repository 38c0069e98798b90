#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/refusal.h"
#include "json/value.h"

// Canvases with their document cards, and the body of a canvas save.
namespace qw::records {

// A document card on a canvas, placed by the client.
struct CanvasObject {
  std::string id;
  std::string document_id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CanvasObject&) const = default;
};
constexpr auto describe_json(json::Tag<CanvasObject>) {
  using O = CanvasObject;
  return json::record<O>("CanvasObject", json::required("id", &O::id), json::required("document_id", &O::document_id),
                         json::required("x", &O::x), json::required("y", &O::y), json::required("width", &O::width),
                         json::required("height", &O::height));
}

struct Canvas {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::int64_t revision = 0;  // 1 at creation, one more with each stored change
  std::vector<CanvasObject> objects;
  std::optional<json::Value> editor_state;  // opaque; never holds null: null reads as none
  std::string updated_at;
  bool operator==(const Canvas&) const = default;
};
constexpr auto describe_json(json::Tag<Canvas>) {
  using C = Canvas;
  return json::record<C>("Canvas", json::required("id", &C::id), json::required("workspace_id", &C::workspace_id),
                         json::required("name", &C::name), json::required("revision", &C::revision),
                         json::required("objects", &C::objects), json::optional("editor_state", &C::editor_state),
                         json::required("updated_at", &C::updated_at));
}

// The whole new state of a canvas and the revision the change was based on.
struct CanvasUpdate {
  std::int64_t expected_revision = 0;
  std::string name;
  std::vector<CanvasObject> objects;
  std::optional<json::Value> editor_state;
  bool operator==(const CanvasUpdate&) const = default;
};
constexpr auto describe_json(json::Tag<CanvasUpdate>) {
  using U = CanvasUpdate;
  return json::record<U>("CanvasUpdate", json::required("expected_revision", &U::expected_revision),
                         json::required("name", &U::name), json::required("objects", &U::objects),
                         json::optional("editor_state", &U::editor_state));
}

// The `objects` column of a canvas row: the compact text of the list (refused, with the failure of
// reading it back, when a coordinate is not finite), and the list back from it.
std::expected<std::string, json::JsonError> write_canvas_objects_json(const std::vector<CanvasObject>& objects);
std::expected<std::vector<CanvasObject>, json::JsonError> deserialize_canvas_objects_json(std::string_view text);

// A canvas as a JSON value, for the answers that embed canvases (keys sorted).
json::Value canvas_to_value(const Canvas& canvas);

// The body of a canvas save, or the framework's plain-text refusal (415, 400 or 422).
std::expected<CanvasUpdate, json::Refusal> parse_canvas_update_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body);

}  // namespace qw::records
