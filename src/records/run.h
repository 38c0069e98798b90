#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"
#include "records/scene.h"

// Runs and what travels with them.
namespace qw::records {

enum class RunStatus { queued, running, succeeded, failed, cancelled, interrupted };
constexpr auto describe_json(json::Tag<RunStatus>) {
  return json::unit_enum<RunStatus>("queued", "running", "succeeded", "failed", "cancelled", "interrupted");
}

// The canvas that a context's material, and every run made on it, came from.
struct RunOrigin {
  std::string canvas_id;
  std::vector<std::string> source_ids;
  std::optional<Bounds> write_region;  // its element must be present in the array form
  bool operator==(const RunOrigin&) const = default;
};
constexpr auto describe_json(json::Tag<RunOrigin>) {
  using O = RunOrigin;
  return json::record<O>("RunOrigin", json::required("canvas_id", &O::canvas_id),
                         json::required("source_ids", &O::source_ids), json::optional("write_region", &O::write_region));
}

// The card that placing a discussion run's answer put on the canvas, and the revision that made.
struct RunPlacement {
  std::string object_id;
  std::int64_t canvas_revision = 0;
  bool operator==(const RunPlacement&) const = default;
};
constexpr auto describe_json(json::Tag<RunPlacement>) {
  using P = RunPlacement;
  return json::record<P>("RunPlacement", json::required("object_id", &P::object_id),
                         json::required("canvas_revision", &P::canvas_revision));
}

// One call of the model service on one stored context.
struct Run {
  std::string id;
  std::string workspace_id;
  std::string context_id;
  std::string model;
  RunStatus status = RunStatus::queued;
  std::string answer;
  std::optional<std::string> model_used;
  std::optional<json::Value> usage;  // the service's usage report with "finish_reason"; never null
  std::optional<std::string> error;
  std::optional<std::string> document_id;
  std::optional<std::string> proposal_id;
  std::optional<std::string> canvas_proposal_id;
  std::optional<RunOrigin> origin;
  std::optional<RunPlacement> placement;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Run&) const = default;
};
constexpr auto describe_json(json::Tag<Run>) {
  using R = Run;
  // The array form may end before canvas_proposal_id, origin and placement; the times follow them.
  return json::record<R>(
      "Run", json::required("id", &R::id), json::required("workspace_id", &R::workspace_id),
      json::required("context_id", &R::context_id), json::required("model", &R::model),
      json::required("status", &R::status), json::required("answer", &R::answer),
      json::optional("model_used", &R::model_used), json::optional("usage", &R::usage),
      json::optional("error", &R::error), json::optional("document_id", &R::document_id),
      json::optional("proposal_id", &R::proposal_id),
      json::optional_defaulted("canvas_proposal_id", &R::canvas_proposal_id),
      json::optional_defaulted("origin", &R::origin), json::optional_defaulted("placement", &R::placement),
      json::required("created_at", &R::created_at), json::required("updated_at", &R::updated_at));
}

// What every progress event of a running run carries. Only written.
struct LiveRunState {
  std::uint64_t sequence = 0;  // one more for each publication of the same run
  Run run;
  bool operator==(const LiveRunState&) const = default;
};
constexpr auto describe_json(json::Tag<LiveRunState>) {
  return json::record<LiveRunState>("LiveRunState", json::required("sequence", &LiveRunState::sequence),
                                    json::required("run", &LiveRunState::run));
}

// The status as the `status` column holds it (its name) and back; an unknown name gives the
// unknown-variant message listing the six.
std::expected<RunStatus, std::string> match_run_status_variant(std::string_view name);
json::Value run_status_to_value(RunStatus status);
std::expected<RunStatus, json::JsonError> run_status_from_value(const json::Value& value);

// A run as a JSON value, for the place route's answer (keys sorted).
json::Value run_to_value(const Run& run);

// The `placement` column: exactly one record with whitespace around it, and its compact text.
std::expected<RunPlacement, json::JsonError> deserialize_run_placement_json(std::string_view text);
std::string write_run_placement_json(const RunPlacement& placement);

// The `origin` column of a run row: exactly one record with whitespace around it, and its compact
// text, refused (with the failure of reading it back) when its write region is not finite.
std::expected<RunOrigin, json::JsonError> deserialize_run_origin_json(std::string_view text);
std::expected<std::string, json::JsonError> write_run_origin_json(const RunOrigin& origin);

}  // namespace qw::records
