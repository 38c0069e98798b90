#include "records/workspace_archive.h"

#include "json/convert.h"
#include "json/request_body.h"

namespace qw::records {

std::expected<WorkspaceArchive, json::Refusal> parse_workspace_archive_body(
    std::optional<std::string_view> content_type, std::string_view body) {
  // An archive is the system's own writing: it reads with the room its wrapping needs.
  return json::read_json_body<WorkspaceArchive>(content_type, body, json::kStoredNesting);
}

std::string write_workspace_archive_pretty(const WorkspaceArchive& archive) { return json::to_json_pretty(archive); }

void write_workspace_archive_pretty(const WorkspaceArchive& archive, const json::TextSink& sink) {
  json::write_json_pretty(archive, sink);
}

}  // namespace qw::records
