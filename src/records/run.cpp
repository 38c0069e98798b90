#include "records/run.h"

#include "json/convert.h"

namespace qw::records {

std::expected<RunOrigin, json::JsonError> deserialize_run_origin_json(std::string_view text) {
  return json::from_json_text<RunOrigin>(text);
}
std::string write_run_origin_json(const RunOrigin& origin) { return json::to_json_text(origin); }

}  // namespace qw::records
