/*
 * Defines the two forms in which a client can send a canvas selection and the reader that accepts
 * either. ProjectionInput wraps the browser's projection with its materials, while
 * SceneContextInput lists scene objects directly; SceneRequest holds the one that fitted. The
 * describe_json beside each struct decides what is required, defaulted or refused, and the choice
 * between the shapes rests on those rules, so changing a key in one outer shape can change which
 * bodies reach it. Reading does not check that ids refer to anything or that a revision is
 * current.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/describe.h"
#include "json/refusal.h"
#include "json/value.h"
#include "records/context.h"
#include "records/research_reference.h"
#include "records/scene.h"

// The body of the scene-context route: a canvas selection given either as the browser's own
// projection of it or as scene objects of a canvas revision. The body has no tag; it is read
// whole and the two shapes are tried in turn, so a client only ever sees that neither fits.
namespace qw::records {

struct Layout {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double rotate = 0;
  bool operator==(const Layout&) const = default;
};
constexpr auto describe_json(json::Tag<Layout>) {
  using L = Layout;
  // All five numbers are required, so an element that is not rotated must still send "rotate":0.
  // Only the layout as a whole may be missing, as ProjectedObject holds it as an optional.
  return json::record<L>("Layout", json::required("x", &L::x), json::required("y", &L::y),
                         json::required("width", &L::width), json::required("height", &L::height),
                         json::required("rotate", &L::rotate));
}

// A connector between two projected objects.
struct ProjectedLink {
  std::string label;
  // Each end may name an instance, give a point, do both or do neither: the four members are
  // independent optionals, and no rule here ties an instance to a point. Code that uses a link
  // must handle an end with nothing set.
  std::optional<std::string> source_instance;
  std::optional<std::string> target_instance;
  std::optional<Point> source_point;
  std::optional<Point> target_point;
  bool operator==(const ProjectedLink&) const = default;
};
constexpr auto describe_json(json::Tag<ProjectedLink>) {
  using L = ProjectedLink;
  return json::record<L>("ProjectedLink", json::required("label", &L::label),
                         json::optional("source_instance", &L::source_instance),
                         json::optional("target_instance", &L::target_instance),
                         json::optional("source_point", &L::source_point),
                         json::optional("target_point", &L::target_point));
}

// One selected canvas element. Its kind is free text; the scene-context route maps it.
struct ProjectedObject {
  std::string instance_id;
  std::string kind;
  Reference ref;
  std::string title;
  std::string text;
  std::vector<std::string> formulas;
  std::optional<Layout> layout;
  std::vector<std::string> parent_ids;
  std::vector<std::string> child_ids;
  std::optional<ProjectedLink> link;
  std::optional<std::string> unreadable;
  bool operator==(const ProjectedObject&) const = default;
};
constexpr auto describe_json(json::Tag<ProjectedObject>) {
  using O = ProjectedObject;
  // formulas, parent_ids and child_ids must be present even when empty, whereas SceneObject lets
  // them default. layout, link and unreadable may be left out and then read as none.
  return json::record<O>("ProjectedObject", json::required("instance_id", &O::instance_id),
                         json::required("kind", &O::kind), json::required("ref", &O::ref),
                         json::required("title", &O::title), json::required("text", &O::text),
                         json::required("formulas", &O::formulas), json::optional("layout", &O::layout),
                         json::required("parent_ids", &O::parent_ids), json::required("child_ids", &O::child_ids),
                         json::optional("link", &O::link), json::optional("unreadable", &O::unreadable));
}

struct Projection {
  std::string workspace_id;
  std::string canvas_id;
  std::int64_t canvas_revision = 0;
  std::string entry;
  // A plain json::Value keeps null as a value, while the optional viewport of SceneContextInput
  // turns null into none, so code that handles both shapes meets "no viewport" in two forms.
  json::Value viewport;  // required key; any value, null included
  std::vector<ProjectedObject> objects;
  bool operator==(const Projection&) const = default;
};
constexpr auto describe_json(json::Tag<Projection>) {
  using P = Projection;
  // Unknown keys are not refused here, nor in Layout, ProjectedLink, ProjectedObject or Material:
  // an extra key inside "projection" is skipped, while an extra key beside "projection" makes the
  // whole ProjectionInput fail.
  return json::record<P>("Projection", json::required("workspace_id", &P::workspace_id),
                         json::required("canvas_id", &P::canvas_id),
                         json::required("canvas_revision", &P::canvas_revision), json::required("entry", &P::entry),
                         json::required("viewport", &P::viewport), json::required("objects", &P::objects));
}

// A source offered with the scene. objectId (the one camelCase key) names a projected object's instance.
struct Material {
  std::string key;
  std::string group;
  // Reading does not check that an object with this instance exists in the projection.
  std::string objectId;
  bool include = false;
  std::optional<MaterialReference> legacy;
  bool operator==(const Material&) const = default;
};
constexpr auto describe_json(json::Tag<Material>) {
  using M = Material;
  return json::record<M>("Material", json::required("key", &M::key), json::required("group", &M::group),
                         json::required("objectId", &M::objectId), json::required("include", &M::include),
                         json::optional("legacy", &M::legacy));
}

struct ProjectionInput {
  std::string question;
  ContextMode mode = ContextMode::discussion;
  Projection projection;
  std::vector<Material> materials;
  WriteScope write_scope;
  std::vector<VisualInput> visuals;
  bool operator==(const ProjectionInput&) const = default;
};
constexpr auto describe_json(json::Tag<ProjectionInput>) {
  using P = ProjectionInput;
  // materials must be present, though [] will do. A body without write_scope gets the default
  // WriteScope, which has allow_create false, no object ids and no bounds, so leaving it out
  // grants no permission to create or move.
  return json::record<P>("ProjectionInput", json::UnknownKeys::refuse, json::required("question", &P::question),
                         json::defaulted("mode", &P::mode), json::required("projection", &P::projection),
                         json::required("materials", &P::materials), json::defaulted("write_scope", &P::write_scope),
                         json::defaulted("visuals", &P::visuals));
}

struct SceneContextInput {
  std::string question;
  ContextMode mode = ContextMode::discussion;
  std::string canvas_id;
  // The canvas revision the client's objects belong to. It is required, so the 0 is not a fallback
  // for a body that leaves it out.
  std::int64_t expected_revision = 0;
  std::vector<SceneObject> objects;
  std::vector<std::string> document_ids;
  std::vector<std::string> anchor_ids;
  std::vector<std::string> inherit_context_ids;
  WriteScope write_scope;
  std::optional<json::Value> viewport;  // never holds null: null reads as none
  std::optional<std::string> entry;
  std::vector<FrozenSource> frozen_sources;
  // Starts as true, unlike the flags of WriteScope: a body has to send false to turn it off, and
  // leaving the key out keeps it on.
  bool inherit_discussion_sources = true;
  std::vector<VisualInput> visuals;
  bool operator==(const SceneContextInput&) const = default;
};
constexpr auto describe_json(json::Tag<SceneContextInput>) {
  using S = SceneContextInput;
  // Four keys are enough: question, canvas_id, expected_revision and objects. Each element of
  // objects is a SceneObject, which refuses unknown keys itself, so one extra key in one object
  // makes this whole shape fail.
  return json::record<S>(
      "SceneContextInput", json::UnknownKeys::refuse, json::required("question", &S::question),
      json::defaulted("mode", &S::mode), json::required("canvas_id", &S::canvas_id),
      json::required("expected_revision", &S::expected_revision), json::required("objects", &S::objects),
      json::defaulted("document_ids", &S::document_ids), json::defaulted("anchor_ids", &S::anchor_ids),
      json::defaulted("inherit_context_ids", &S::inherit_context_ids),
      json::defaulted("write_scope", &S::write_scope), json::optional_defaulted("viewport", &S::viewport),
      json::optional_defaulted("entry", &S::entry), json::defaulted("frozen_sources", &S::frozen_sources),
      json::defaulted("inherit_discussion_sources", &S::inherit_discussion_sources),
      json::defaulted("visuals", &S::visuals));
}

// Chosen by shape, the projection first. No body fits both: each shape refuses the other's keys.
struct SceneRequest : std::variant<ProjectionInput, SceneContextInput> {
  using variant::variant;
};
// With {"question":"q","canvas_id":"c","expected_revision":3,"objects":[]} the projection shape
// fails, as canvas_id is unknown to it and projection is missing; the second shape then reads the
// body, with mode left at discussion. Dropping UnknownKeys::refuse from either shape would weaken
// this separation.
constexpr auto describe_json(json::Tag<SceneRequest>) { return json::untagged<SceneRequest>("SceneRequest"); }

// The body of the scene-context route, or the framework's plain-text refusal (415, 400 or 422).
std::expected<SceneRequest, json::Refusal> parse_scene_request_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body);

}  // namespace qw::records
