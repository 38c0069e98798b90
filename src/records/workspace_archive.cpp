#include "records/workspace_archive.h"

#include "json/convert.h"
#include "json/request_body.h"

namespace qw::records {

std::expected<WorkspaceArchive, json::Refusal> parse_workspace_archive_body(
    std::optional<std::string_view> content_type, std::string_view body) {
  return json::read_json_body<WorkspaceArchive>(content_type, body);
}

std::string write_workspace_archive_pretty(const WorkspaceArchive& archive) { return json::to_json_pretty(archive); }

}  // namespace qw::records
