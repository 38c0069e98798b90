#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/describe.h"
#include "json/value.h"
#include "records/research.h"

// Canvas scenes as a context freezes them: rectangles, points, write scopes, scene objects and
// scene snapshots. Reading checks form and types only; finiteness, sizes and the identifiers'
// targets are the scene-context building's to check.
namespace qw::records {

// A rectangle in canvas coordinates. Unknown keys are refused.
struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Bounds&) const = default;
};
constexpr auto describe_json(json::Tag<Bounds>) {
  return json::record<Bounds>("Bounds", json::UnknownKeys::refuse, json::required("x", &Bounds::x),
                              json::required("y", &Bounds::y), json::required("width", &Bounds::width),
                              json::required("height", &Bounds::height));
}

// A point [x, y]: its only JSON form is an array of exactly two numbers.
using Point = std::array<double, 2>;

// What one canvas run may change. Every member has a default and unknown keys are refused.
struct WriteScope {
  bool allow_create = false;
  std::vector<std::string> object_ids;  // the scene objects it may move
  std::optional<Bounds> bounds;         // the rectangle its objects must lie inside
  bool operator==(const WriteScope&) const = default;
};
constexpr auto describe_json(json::Tag<WriteScope>) {
  using W = WriteScope;
  return json::record<W>("WriteScope", json::UnknownKeys::refuse, json::defaulted("allow_create", &W::allow_create),
                         json::defaulted("object_ids", &W::object_ids), json::optional_defaulted("bounds", &W::bounds));
}

enum class SceneObjectKind { document, fragment, idea, text, shape, frame, group, drawing, connector, discussion, image };
constexpr auto describe_json(json::Tag<SceneObjectKind>) {
  return json::unit_enum<SceneObjectKind>("document", "fragment", "idea", "text", "shape", "frame", "group",
                                          "drawing", "connector", "discussion", "image");
}

// How much of a scene object's source a context reads; "reference" unless the object says more.
// The name "inline" is a keyword, so its enumerator is inline_text.
enum class ReadScope { reference, excerpt, full, inline_text };
constexpr auto describe_json(json::Tag<ReadScope>) {
  return json::unit_enum<ReadScope>("reference", "excerpt", "full", "inline");
}

// One canvas object within a scene. Unknown keys are refused.
struct SceneObject {
  std::string id;
  SceneObjectKind kind = SceneObjectKind::document;
  std::optional<Bounds> bounds;  // its element must be present in the array form
  double rotation = 0;
  std::optional<std::string> parent_id;
  std::optional<std::string> document_id;
  std::optional<std::int64_t> version;
  std::optional<std::string> anchor_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> source_id;
  std::optional<std::string> target_id;
  std::string text;
  std::string label;
  std::vector<std::string> parent_ids;
  std::vector<std::string> child_ids;
  std::vector<std::string> formulas;
  std::optional<Point> source_point;
  std::optional<Point> target_point;
  std::optional<std::string> unreadable;
  ReadScope read_scope = ReadScope::reference;
  bool operator==(const SceneObject&) const = default;
};
constexpr auto describe_json(json::Tag<SceneObject>) {
  using O = SceneObject;
  return json::record<O>(
      "SceneObject", json::UnknownKeys::refuse, json::required("id", &O::id), json::required("kind", &O::kind),
      json::optional("bounds", &O::bounds), json::defaulted("rotation", &O::rotation),
      json::optional_defaulted("parent_id", &O::parent_id), json::optional_defaulted("document_id", &O::document_id),
      json::optional_defaulted("version", &O::version), json::optional_defaulted("anchor_id", &O::anchor_id),
      json::optional_defaulted("relation_id", &O::relation_id), json::optional_defaulted("source_id", &O::source_id),
      json::optional_defaulted("target_id", &O::target_id), json::defaulted("text", &O::text),
      json::defaulted("label", &O::label), json::defaulted("parent_ids", &O::parent_ids),
      json::defaulted("child_ids", &O::child_ids), json::defaulted("formulas", &O::formulas),
      json::optional_defaulted("source_point", &O::source_point),
      json::optional_defaulted("target_point", &O::target_point),
      json::optional_defaulted("unreadable", &O::unreadable), json::defaulted("read_scope", &O::read_scope));
}

// What a context knows of one canvas scene. viewport and entry are copied from the scene request.
struct SceneSnapshot {
  std::string canvas_id;
  std::int64_t revision = 0;
  std::vector<SceneObject> objects;
  std::vector<Relation> relations;
  WriteScope write_scope;
  std::optional<json::Value> viewport;  // never holds null: null reads as none
  std::optional<std::string> entry;
  bool operator==(const SceneSnapshot&) const = default;
};
constexpr auto describe_json(json::Tag<SceneSnapshot>) {
  using S = SceneSnapshot;
  return json::record<S>("SceneSnapshot", json::required("canvas_id", &S::canvas_id),
                         json::required("revision", &S::revision), json::required("objects", &S::objects),
                         json::required("relations", &S::relations), json::required("write_scope", &S::write_scope),
                         json::optional_defaulted("viewport", &S::viewport),
                         json::optional_defaulted("entry", &S::entry));
}

// The compact text of a list of snapshots ("[]" when empty), quoted in a context's message.
std::string scene_snapshots_to_json(const std::vector<SceneSnapshot>& snapshots);

// True when both lists have the same length and their objects are equal position by position:
// texts byte for byte, floats numerically (0 equals -0, NaN equals nothing), lists in order.
bool scene_objects_equal(const std::vector<SceneObject>& left, const std::vector<SceneObject>& right);

// The JSON Schema of Bounds, inlined wherever the "submit_canvas" tool schema holds a rectangle.
json::Value bounds_json_schema();

}  // namespace qw::records
