#include "records/scene.h"

#include <algorithm>

#include "json/convert.h"

namespace qw::records {

std::string scene_snapshots_to_json(const std::vector<SceneSnapshot>& snapshots) {
  return json::to_json_text(snapshots);
}

bool scene_objects_equal(const std::vector<SceneObject>& left, const std::vector<SceneObject>& right) {
  // The members' own equality is the rule: doubles compare numerically, optionals and lists
  // compare presence, length and elements. The lengths are checked before any element.
  if (left.size() != right.size()) return false;
  return std::equal(left.begin(), left.end(), right.begin());
}

json::Value bounds_json_schema() {
  json::Object number;
  number["type"] = json::Value("number");
  number["format"] = json::Value("double");
  json::Object properties;
  json::Array required;
  for (std::string_view key : json::description<Bounds>.keys) {
    properties[std::string(key)] = json::Value(number);
    required.push_back(json::Value(key));
  }
  json::Object schema;
  schema["type"] = json::Value("object");
  schema["additionalProperties"] = json::Value(false);
  schema["properties"] = json::Value(std::move(properties));
  schema["required"] = json::Value(std::move(required));
  return json::Value(std::move(schema));
}

}  // namespace qw::records
