#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"
#include "records/scene.h"
#include "records/workspace.h"

// The changes a canvas run proposes, tagged by "type". An action's tag is a name only; an
// endpoint's tag, read from what the action set aside, may also be the variant's index.
// Every variant refuses keys that are not its fields.
namespace qw::records {

struct EndpointDocument {
  std::string id;
  bool operator==(const EndpointDocument&) const = default;
};
constexpr auto describe_json(json::Tag<EndpointDocument>) {
  return json::record<EndpointDocument>("EndpointDocument", json::UnknownKeys::refuse,
                                        json::required("id", &EndpointDocument::id));
}

// The document that a create_document action of the same list creates, by that action's key.
struct EndpointCreated {
  std::string key;
  bool operator==(const EndpointCreated&) const = default;
};
constexpr auto describe_json(json::Tag<EndpointCreated>) {
  return json::record<EndpointCreated>("EndpointCreated", json::UnknownKeys::refuse,
                                       json::required("key", &EndpointCreated::key));
}

struct EndpointAnchor {
  std::string id;
  bool operator==(const EndpointAnchor&) const = default;
};
constexpr auto describe_json(json::Tag<EndpointAnchor>) {
  return json::record<EndpointAnchor>("EndpointAnchor", json::UnknownKeys::refuse,
                                      json::required("id", &EndpointAnchor::id));
}

// An object of the run's canvas scene.
struct EndpointScene {
  std::string object_id;
  bool operator==(const EndpointScene&) const = default;
};
constexpr auto describe_json(json::Tag<EndpointScene>) {
  return json::record<EndpointScene>("EndpointScene", json::UnknownKeys::refuse,
                                     json::required("object_id", &EndpointScene::object_id));
}

struct Endpoint : std::variant<EndpointDocument, EndpointCreated, EndpointAnchor, EndpointScene> {
  using variant::variant;
};
constexpr auto describe_json(json::Tag<Endpoint>) {
  return json::tagged<Endpoint>("Endpoint", json::VariantName{"document", "Document"},
                                json::VariantName{"created", "Created"}, json::VariantName{"anchor", "Anchor"},
                                json::VariantName{"scene", "Scene"});
}

// The same four kinds without data, as the model's tool output names an end beside its id.
enum class EndpointKind { document, created, anchor, scene };
constexpr auto describe_json(json::Tag<EndpointKind>) {
  return json::unit_enum<EndpointKind>("document", "created", "anchor", "scene");
}

struct CreateDocumentAction {
  std::string key;  // named by created endpoints
  std::string title;
  std::string text;
  DocumentKind kind = DocumentKind::document;
  Bounds bounds;
  std::vector<std::uint64_t> source_numbers;
  std::vector<std::string> source_object_ids;
  bool operator==(const CreateDocumentAction&) const = default;
};
constexpr auto describe_json(json::Tag<CreateDocumentAction>) {
  using A = CreateDocumentAction;
  return json::record<A>("CreateDocumentAction", json::UnknownKeys::refuse, json::required("key", &A::key),
                         json::required("title", &A::title), json::required("text", &A::text),
                         json::required("kind", &A::kind), json::required("bounds", &A::bounds),
                         json::defaulted("source_numbers", &A::source_numbers),
                         json::defaulted("source_object_ids", &A::source_object_ids));
}

struct MoveObjectAction {
  std::string object_id;
  Bounds bounds;
  bool operator==(const MoveObjectAction&) const = default;
};
constexpr auto describe_json(json::Tag<MoveObjectAction>) {
  using A = MoveObjectAction;
  return json::record<A>("MoveObjectAction", json::UnknownKeys::refuse, json::required("object_id", &A::object_id),
                         json::required("bounds", &A::bounds));
}

struct ReplaceExcerptAction {
  std::string anchor_id;
  std::int64_t expected_version = 0;
  std::string replacement;
  bool operator==(const ReplaceExcerptAction&) const = default;
};
constexpr auto describe_json(json::Tag<ReplaceExcerptAction>) {
  using A = ReplaceExcerptAction;
  return json::record<A>("ReplaceExcerptAction", json::UnknownKeys::refuse,
                         json::required("anchor_id", &A::anchor_id),
                         json::required("expected_version", &A::expected_version),
                         json::required("replacement", &A::replacement));
}

struct CreateRelationAction {
  std::string key;
  Endpoint source;
  Endpoint target;
  std::string label;
  std::string conditions;
  std::string counterexamples;
  std::vector<std::uint64_t> source_numbers;
  std::string mapping;
  std::vector<std::string> preserved_operations;
  std::string missing_proof;
  std::string next_validation;
  bool operator==(const CreateRelationAction&) const = default;
};
constexpr auto describe_json(json::Tag<CreateRelationAction>) {
  using A = CreateRelationAction;
  return json::record<A>("CreateRelationAction", json::UnknownKeys::refuse, json::required("key", &A::key),
                         json::required("source", &A::source), json::required("target", &A::target),
                         json::required("label", &A::label), json::defaulted("conditions", &A::conditions),
                         json::defaulted("counterexamples", &A::counterexamples),
                         json::defaulted("source_numbers", &A::source_numbers),
                         json::defaulted("mapping", &A::mapping),
                         json::defaulted("preserved_operations", &A::preserved_operations),
                         json::defaulted("missing_proof", &A::missing_proof),
                         json::defaulted("next_validation", &A::next_validation));
}

struct CanvasAction
    : std::variant<CreateDocumentAction, MoveObjectAction, ReplaceExcerptAction, CreateRelationAction> {
  using variant::variant;
};
constexpr auto describe_json(json::Tag<CanvasAction>) {
  return json::tagged<CanvasAction>("CanvasAction", json::VariantName{"create_document", "CreateDocument"},
                                    json::VariantName{"move_object", "MoveObject"},
                                    json::VariantName{"replace_excerpt", "ReplaceExcerpt"},
                                    json::VariantName{"create_relation", "CreateRelation"});
}

// One action from the JSON text of one action, or from a JSON value (the model's tool output).
std::expected<CanvasAction, json::JsonError> read_canvas_action(std::string_view text);
std::expected<CanvasAction, json::JsonError> canvas_action_from_value(const json::Value& value);
// The elements of one JSON array, in order; the first failing element gives its message.
std::expected<std::vector<CanvasAction>, json::JsonError> canvas_action_list_from_json_array(const json::Array& elements);
std::expected<EndpointKind, json::JsonError> endpoint_kind_from_value(const json::Value& value);
// The endpoint as a JSON value (keys sorted: the field before "type").
json::Value endpoint_to_value(const Endpoint& endpoint);
json::Value canvas_action_to_value(const CanvasAction& action);

}  // namespace qw::records
