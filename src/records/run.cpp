/*
 * Moves run records between C++ values and JSON by handing each one to the json library, which
 * works from the describe_json overloads in the header. Origins and placements travel as column
 * text, statuses and whole runs as json::Value.
 */
#include "records/run.h"

#include "json/convert.h"
#include "records/stored_text.h"

namespace qw::records {

std::expected<RunOrigin, json::JsonError> deserialize_run_origin_json(std::string_view text) {
  return json::from_stored_json_text<RunOrigin>(text);
}
std::expected<std::string, json::JsonError> write_run_origin_json(const RunOrigin& origin) {
  return stored_json_text(origin);
}

std::expected<RunStatus, std::string> match_run_status_variant(std::string_view name) {
  RunStatus status{};
  std::string message;
  // The starting value of status is queued, so without this check an unknown name could come back
  // as a queued run.
  if (!json::Codec<RunStatus>::read_query(name, status, message)) return std::unexpected(std::move(message));
  return status;
}
json::Value run_status_to_value(RunStatus status) { return json::to_json_value(status); }
std::expected<RunStatus, json::JsonError> run_status_from_value(const json::Value& value) {
  return json::from_json_value<RunStatus>(value);
}

json::Value run_to_value(const Run& run) { return json::to_json_value(run); }

std::expected<RunPlacement, json::JsonError> deserialize_run_placement_json(std::string_view text) {
  return json::from_stored_json_text<RunPlacement>(text);
}
// A placement holds a string and an integer, no float that could be non-finite, so unlike the
// origin writer this one returns plain text.
std::string write_run_placement_json(const RunPlacement& placement) { return json::to_json_text(placement); }

}  // namespace qw::records
