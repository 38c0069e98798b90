/*
 * Describes the two shapes of answer a canvas run can give and the records inside them. Each
 * struct is paired with a describe_json, from which the readers take their rules: which keys must
 * be present and which fall back to a default. model_tool_output_from_value picks the shape, while
 * the other two readers take one fixed shape each. Reading checks form only, so whether an object
 * id or a version matches something that exists is not looked up here.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"
#include "records/run_canvas_action.h"
#include "records/scene.h"

// What the model answers through the "submit_canvas" tool, read from the parsed JSON value of a
// canvas run's output. Every record refuses keys it does not have, as the tool's schema closes
// every object; failures carry no position.
namespace qw::records {

enum class NoteKind { note, discussion };
// The names pair with the enumerators by position, so a new kind goes at the same place in both
// lists. The function stays in the namespace of NoteKind, where argument-dependent lookup through
// json::Tag finds it.
constexpr auto describe_json(json::Tag<NoteKind>) { return json::unit_enum<NoteKind>("note", "discussion"); }

struct CreateDocument {
  std::string key;
  std::string title;
  std::string text;  // Markdown
  NoteKind kind = NoteKind::note;
  Bounds bounds;
  std::vector<std::uint64_t> source_numbers;
  std::vector<std::string> source_object_ids;
  bool operator==(const CreateDocument&) const = default;
};
constexpr auto describe_json(json::Tag<CreateDocument>) {
  using C = CreateDocument;
  // The two source lists may be left out and then read as empty, but bounds needs all four of its
  // own keys: {"x":0,"y":0,"width":10} is refused for the missing height.
  return json::record<C>("CreateDocument", json::UnknownKeys::refuse, json::required("key", &C::key),
                         json::required("title", &C::title), json::required("text", &C::text),
                         json::required("kind", &C::kind), json::required("bounds", &C::bounds),
                         json::defaulted("source_numbers", &C::source_numbers),
                         json::defaulted("source_object_ids", &C::source_object_ids));
}

struct MoveObject {
  std::string object_id;
  Bounds bounds;
  bool operator==(const MoveObject&) const = default;
};
constexpr auto describe_json(json::Tag<MoveObject>) {
  return json::record<MoveObject>("MoveObject", json::UnknownKeys::refuse,
                                  json::required("object_id", &MoveObject::object_id),
                                  json::required("bounds", &MoveObject::bounds));
}

struct ReplaceExcerpt {
  std::string anchor_id;
  // Carried as given: reading does not compare it with any stored version. The 0 does not stand in
  // for a missing key, since the description requires it.
  std::int64_t expected_version = 0;
  std::string replacement;
  bool operator==(const ReplaceExcerpt&) const = default;
};
constexpr auto describe_json(json::Tag<ReplaceExcerpt>) {
  using R = ReplaceExcerpt;
  return json::record<R>("ReplaceExcerpt", json::UnknownKeys::refuse, json::required("anchor_id", &R::anchor_id),
                         json::required("expected_version", &R::expected_version),
                         json::required("replacement", &R::replacement));
}

struct CreateRelation {
  std::string key;
  // source_kind says what source_id names, and target_kind does the same for target_id. Both are
  // required in the JSON, so document is no fallback for an answer that leaves one out.
  EndpointKind source_kind = EndpointKind::document;
  std::string source_id;
  EndpointKind target_kind = EndpointKind::document;
  std::string target_id;
  std::string label;
  std::string mapping;
  std::vector<std::string> preserved_operations;
  std::string conditions;
  std::string counterexamples;
  std::string missing_proof;
  std::string next_validation;
  std::vector<std::uint64_t> source_numbers;
  bool operator==(const CreateRelation&) const = default;
};
constexpr auto describe_json(json::Tag<CreateRelation>) {
  using R = CreateRelation;
  // The two ends, key and label are required; the other members fall back to empty, so a missing
  // "conditions" and one given as "" end up the same.
  return json::record<R>(
      "CreateRelation", json::UnknownKeys::refuse, json::required("key", &R::key),
      json::required("source_kind", &R::source_kind), json::required("source_id", &R::source_id),
      json::required("target_kind", &R::target_kind), json::required("target_id", &R::target_id),
      json::required("label", &R::label), json::defaulted("mapping", &R::mapping),
      json::defaulted("preserved_operations", &R::preserved_operations),
      json::defaulted("conditions", &R::conditions), json::defaulted("counterexamples", &R::counterexamples),
      json::defaulted("missing_proof", &R::missing_proof), json::defaulted("next_validation", &R::next_validation),
      json::defaulted("source_numbers", &R::source_numbers));
}

// An answer and four lists of candidate operations.
struct ToolOutput {
  std::string answer;
  std::vector<CreateDocument> create_documents;
  std::vector<MoveObject> move_objects;
  std::vector<ReplaceExcerpt> replace_excerpts;
  std::vector<CreateRelation> create_relations;
  bool operator==(const ToolOutput&) const = default;
};
constexpr auto describe_json(json::Tag<ToolOutput>) {
  using T = ToolOutput;
  // {"answer":"a"} is enough and gives four empty lists. A misspelt list key such as "move_object"
  // is refused, so its operations are not lost silently.
  return json::record<T>("ToolOutput", json::UnknownKeys::refuse, json::required("answer", &T::answer),
                         json::defaulted("create_documents", &T::create_documents),
                         json::defaulted("move_objects", &T::move_objects),
                         json::defaulted("replace_excerpts", &T::replace_excerpts),
                         json::defaulted("create_relations", &T::create_relations));
}

// An answer with a ready list of canvas actions.
struct GeneratedProposal {
  std::string answer;
  std::vector<CanvasAction> actions;
  bool operator==(const GeneratedProposal&) const = default;
};
constexpr auto describe_json(json::Tag<GeneratedProposal>) {
  // Unlike the lists of ToolOutput, actions must be present, though an empty list will do.
  return json::record<GeneratedProposal>("GeneratedProposal", json::UnknownKeys::refuse,
                                         json::required("answer", &GeneratedProposal::answer),
                                         json::required("actions", &GeneratedProposal::actions));
}

std::expected<ToolOutput, json::JsonError> tool_output_from_value(const json::Value& value);
std::expected<GeneratedProposal, json::JsonError> generated_proposal_from_value(const json::Value& value);

// The parsed output of a canvas run: a GeneratedProposal when it is an object holding the key
// "actions", else a ToolOutput.
using ModelToolOutput = std::variant<GeneratedProposal, ToolOutput>;
// On failure the error is that of the chosen shape alone. The order of the variant's alternatives
// plays no part in the choice.
std::expected<ModelToolOutput, json::JsonError> model_tool_output_from_value(const json::Value& value);

}  // namespace qw::records
