#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "records/scene.h"

// Runs and what travels with them.
namespace qw::records {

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

// The `origin` column of a run row: exactly one record with whitespace around it, and its compact text.
std::expected<RunOrigin, json::JsonError> deserialize_run_origin_json(std::string_view text);
std::string write_run_origin_json(const RunOrigin& origin);

}  // namespace qw::records
