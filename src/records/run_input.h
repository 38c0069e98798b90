/*
 * Pairs each request body struct with a describe_json overload that ties JSON keys to its members,
 * and declares the parse functions that fill them. Parsing finds the overload through the
 * json::Tag of the target type, so a new field needs both a member and an entry in the
 * description. The entry also settles what absence means: a required key that is missing fails the
 * body, an optional one leaves an empty std::optional for the caller to handle.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/refusal.h"
#include "json/value.h"
#include "records/run_canvas_action.h"
#include "records/scene.h"

// The bodies of the run-start, run-placement and canvas-proposal routes. Only RunInput skips
// keys it does not have; the others refuse them.
namespace qw::records {

struct RunInput {
  std::string context_id;
  std::optional<std::string> model;                 // none: the configured default model
  // Holds 0 to 4294967295; a given 0 is a value and does not mean none.
  std::optional<std::uint32_t> max_output_tokens;   // none: the configured maximum
  bool operator==(const RunInput&) const = default;
};
constexpr auto describe_json(json::Tag<RunInput>) {
  using R = RunInput;
  // Without UnknownKeys::refuse extra keys pass; adding it would turn requests that now succeed
  // into refusals. The order of the entries is also the element order of the array form, so
  // swapping two changes which element fills which member.
  return json::record<R>("RunInput", json::required("context_id", &R::context_id), json::optional("model", &R::model),
                         json::optional("max_output_tokens", &R::max_output_tokens));
}

struct PlaceInput {
  // The 0 is only the value before parsing: the key is required, so a body without it is refused
  // and not read as revision 0.
  std::int64_t expected_canvas_revision = 0;
  // A body without bounds still parses, so code using this must be ready for none.
  std::optional<Bounds> bounds;
  bool operator==(const PlaceInput&) const = default;
};
constexpr auto describe_json(json::Tag<PlaceInput>) {
  using P = PlaceInput;
  // Refusing unknown keys matters for the optional field: a misspelled "bound" fails here, where
  // skipping it would read as no bounds given.
  return json::record<P>("PlaceInput", json::UnknownKeys::refuse,
                         json::required("expected_canvas_revision", &P::expected_canvas_revision),
                         json::optional("bounds", &P::bounds));
}

struct EditInput {
  std::int64_t expected_revision = 0;
  // The key must be there, but [] parses to an empty list. One action that cannot be read refuses
  // the whole body.
  std::vector<CanvasAction> actions;
  // None means that the request named no canvas revision, which is not the same as naming 0.
  std::optional<std::int64_t> expected_canvas_revision;
  bool operator==(const EditInput&) const = default;
};
constexpr auto describe_json(json::Tag<EditInput>) {
  using E = EditInput;
  return json::record<E>("EditInput", json::UnknownKeys::refuse,
                         json::required("expected_revision", &E::expected_revision),
                         json::required("actions", &E::actions),
                         json::optional("expected_canvas_revision", &E::expected_canvas_revision));
}

// The apply route does not use the editor state; it is read only so that its presence is known.
struct ApplyInput {
  std::int64_t expected_revision = 0;
  std::int64_t expected_canvas_revision = 0;
  // Kept as a plain json::Value, so its inner shape is not checked against any record.
  std::optional<json::Value> editor_state;
  bool operator==(const ApplyInput&) const = default;
};
constexpr auto describe_json(json::Tag<ApplyInput>) {
  using A = ApplyInput;
  // Since editor_state is optional_defaulted, the array form may end after the two revisions, as
  // in [3, 7], which gives expected_revision 3 and expected_canvas_revision 7.
  return json::record<A>("ApplyInput", json::UnknownKeys::refuse,
                         json::required("expected_revision", &A::expected_revision),
                         json::required("expected_canvas_revision", &A::expected_canvas_revision),
                         json::optional_defaulted("editor_state", &A::editor_state));
}

struct RejectInput {
  // The only revision in this body; a request that also sends expected_canvas_revision is refused
  // for the unknown key.
  std::int64_t expected_revision = 0;
  bool operator==(const RejectInput&) const = default;
};
constexpr auto describe_json(json::Tag<RejectInput>) {
  return json::record<RejectInput>("RejectInput", json::UnknownKeys::refuse,
                                   json::required("expected_revision", &RejectInput::expected_revision));
}

struct RevertInput {
  std::int64_t expected_revision = 0;
  std::int64_t expected_canvas_revision = 0;
  bool operator==(const RevertInput&) const = default;
};
constexpr auto describe_json(json::Tag<RevertInput>) {
  using R = RevertInput;
  // Takes the same two revisions as ApplyInput but has no editor_state, so an apply body carrying
  // that key cannot be reused here.
  return json::record<R>("RevertInput", json::UnknownKeys::refuse,
                         json::required("expected_revision", &R::expected_revision),
                         json::required("expected_canvas_revision", &R::expected_canvas_revision));
}

// Each body, or the framework's plain-text refusal (415, 400 or 422).
std::expected<RunInput, json::Refusal> parse_run_input_body(std::optional<std::string_view> content_type,
                                                            std::string_view body);
std::expected<PlaceInput, json::Refusal> parse_place_input_body(std::optional<std::string_view> content_type,
                                                                std::string_view body);
std::expected<EditInput, json::Refusal> parse_edit_input_body(std::optional<std::string_view> content_type,
                                                              std::string_view body);
std::expected<ApplyInput, json::Refusal> parse_apply_input_body(std::optional<std::string_view> content_type,
                                                                std::string_view body);
std::expected<RejectInput, json::Refusal> parse_reject_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body);
std::expected<RevertInput, json::Refusal> parse_revert_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body);

}  // namespace qw::records
