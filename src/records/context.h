#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/refusal.h"
#include "json/value.h"
#include "records/run.h"
#include "records/scene.h"
#include "records/workspace.h"

// Contexts: the frozen bundle a question is answered from, with its numbered sources, messages,
// freshness and screenshots, and the body that asks for a new one. Each record is described once;
// readers and writers come from the descriptions through the JSON engine (json/convert.h).
namespace qw::records {

// Read by name only: a number is never taken as a mode.
enum class ContextMode { discussion, rewrite, relation, canvas };
constexpr auto describe_json(json::Tag<ContextMode>) {
  return json::unit_enum<ContextMode>("discussion", "rewrite", "relation", "canvas");
}

// How an anchor was found again in a document version.
enum class AnchorStatus { exact, relocated, changed, missing, ambiguous };
constexpr auto describe_json(json::Tag<AnchorStatus>) {
  return json::unit_enum<AnchorStatus>("exact", "relocated", "changed", "missing", "ambiguous");
}

// One numbered source. Nothing ties the members together: a status may come without an anchor.
struct ContextSource {
  std::uint64_t number = 0;
  std::string document_id;
  std::int64_t version = 0;
  std::string title;
  std::string content;
  std::optional<std::string> anchor_id;
  std::optional<AnchorStatus> anchor_status;
  bool operator==(const ContextSource&) const = default;
};
constexpr auto describe_json(json::Tag<ContextSource>) {
  using S = ContextSource;
  return json::record<S>("ContextSource", json::required("number", &S::number),
                         json::required("document_id", &S::document_id), json::required("version", &S::version),
                         json::required("title", &S::title), json::required("content", &S::content),
                         json::optional("anchor_id", &S::anchor_id), json::optional("anchor_status", &S::anchor_status));
}

// A chat message; the role is free text ("system" and "user" in practice).
struct Message {
  std::string role;
  std::string content;
  bool operator==(const Message&) const = default;
};
constexpr auto describe_json(json::Tag<Message>) {
  return json::record<Message>("Message", json::required("role", &Message::role),
                               json::required("content", &Message::content));
}

// The document versions and canvas revisions a context was built from. Any order of the
// entries is correct; a sorted map keeps the written text stable.
struct Freshness {
  std::map<std::string, std::int64_t> documents;
  std::map<std::string, std::int64_t> canvases;
  bool operator==(const Freshness&) const = default;
};
constexpr auto describe_json(json::Tag<Freshness>) {
  return json::record<Freshness>("Freshness", json::required("documents", &Freshness::documents),
                                 json::required("canvases", &Freshness::canvases));
}

// A numbered source of an earlier context. Unknown keys are refused; it is only read.
struct FrozenSource {
  std::string context_id;
  std::uint64_t number = 0;
  bool operator==(const FrozenSource&) const = default;
};
constexpr auto describe_json(json::Tag<FrozenSource>) {
  return json::record<FrozenSource>("FrozenSource", json::UnknownKeys::refuse,
                                    json::required("context_id", &FrozenSource::context_id),
                                    json::required("number", &FrozenSource::number));
}

// A screenshot stored as an asset and the canvas objects it shows. Unknown keys are refused.
// The asset scan reads "visuals"[*]."asset_id" of stored payloads with SQL, so these keys stay.
struct VisualInput {
  std::string asset_id;
  std::vector<std::string> object_ids;
  bool operator==(const VisualInput&) const = default;
};
constexpr auto describe_json(json::Tag<VisualInput>) {
  return json::record<VisualInput>("VisualInput", json::UnknownKeys::refuse,
                                   json::required("asset_id", &VisualInput::asset_id),
                                   json::required("object_ids", &VisualInput::object_ids));
}

struct Context {
  std::string id;
  std::string workspace_id;
  ContextMode mode = ContextMode::discussion;
  std::string question;
  std::vector<std::string> document_ids;
  std::vector<std::string> anchor_ids;
  std::vector<std::string> ordered_document_ids;  // distinct document ids of the sources, in order
  std::vector<ContextSource> sources;
  std::vector<std::string> inherited_context_ids;
  std::vector<SceneSnapshot> scenes;
  std::vector<Message> messages;
  std::uint64_t character_count = 0;  // Unicode scalar values of all message contents
  std::optional<Freshness> freshness;
  std::vector<VisualInput> visuals;
  std::optional<RunOrigin> origin;
  std::string created_at;
  bool operator==(const Context&) const = default;
};
constexpr auto describe_json(json::Tag<Context>) {
  using C = Context;
  return json::record<C>(
      "Context", json::required("id", &C::id), json::required("workspace_id", &C::workspace_id),
      json::required("mode", &C::mode), json::required("question", &C::question),
      json::required("document_ids", &C::document_ids), json::required("anchor_ids", &C::anchor_ids),
      json::required("ordered_document_ids", &C::ordered_document_ids), json::required("sources", &C::sources),
      json::defaulted("inherited_context_ids", &C::inherited_context_ids), json::defaulted("scenes", &C::scenes),
      json::required("messages", &C::messages), json::required("character_count", &C::character_count),
      json::optional_defaulted("freshness", &C::freshness), json::defaulted("visuals", &C::visuals),
      json::optional_defaulted("origin", &C::origin), json::required("created_at", &C::created_at));
}

// The body of a new context. Unknown keys are refused; note "inherit_context_ids" here against
// "inherited_context_ids" in the stored context.
struct ContextInput {
  std::string question;
  ContextMode mode = ContextMode::discussion;
  std::vector<std::string> document_ids;
  std::vector<std::string> anchor_ids;
  std::vector<std::string> inherit_context_ids;
  std::vector<FrozenSource> frozen_sources;
  bool inherit_discussion_sources = true;  // a body that leaves the key out asks for it
  bool operator==(const ContextInput&) const = default;
};
constexpr auto describe_json(json::Tag<ContextInput>) {
  using I = ContextInput;
  return json::record<I>("ContextInput", json::UnknownKeys::refuse, json::required("question", &I::question),
                         json::defaulted("mode", &I::mode), json::defaulted("document_ids", &I::document_ids),
                         json::defaulted("anchor_ids", &I::anchor_ids),
                         json::defaulted("inherit_context_ids", &I::inherit_context_ids),
                         json::defaulted("frozen_sources", &I::frozen_sources),
                         json::defaulted("inherit_discussion_sources", &I::inherit_discussion_sources));
}

// The answer of the anchor resolve route: the stored anchor and where it stands in the
// document's current version. The three location members are none when the anchor was not found.
struct AnchorResolution {
  Anchor anchor;
  AnchorStatus status = AnchorStatus::exact;
  std::int64_t current_version = 0;
  std::optional<std::string> block_id;
  std::optional<std::uint64_t> start_utf16;
  std::optional<std::uint64_t> end_utf16;
  bool operator==(const AnchorResolution&) const = default;
};
constexpr auto describe_json(json::Tag<AnchorResolution>) {
  using R = AnchorResolution;
  return json::record<R>("AnchorResolution", json::required("anchor", &R::anchor), json::required("status", &R::status),
                         json::required("current_version", &R::current_version),
                         json::optional("block_id", &R::block_id), json::optional("start_utf16", &R::start_utf16),
                         json::optional("end_utf16", &R::end_utf16));
}

// A stored payload: exactly one context with whitespace around it. Failures carry a position.
std::expected<Context, json::JsonError> deserialize_context_json(std::string_view text);
// The compact text of the `payload` column, or the failure of reading it back: a float that is
// not finite (in a scene object, a bounds, a point) is refused rather than stored as null.
std::expected<std::string, json::JsonError> write_context_json(const Context& context);
// The position (1 to 16, in declaration order) of the member a key names, or none for a key to skip.
std::optional<std::size_t> match_context_field(std::string_view key);

// The mode whose text equals `name` byte for byte, or the unknown-variant message listing the four.
std::expected<ContextMode, std::string> match_context_mode_variant(std::string_view name);
// The mode's text as a JSON string; it is also the key of the mode's prompt.
json::Value context_mode_to_value(ContextMode mode);

// A message as a JSON value, for the message list of a model request.
json::Value message_to_value(const Message& message);

// The body of a new context, or the framework's plain-text refusal (415, 400 or 422).
std::expected<ContextInput, json::Refusal> parse_context_input_body(std::optional<std::string_view> content_type,
                                                                    std::string_view body);

}  // namespace qw::records
