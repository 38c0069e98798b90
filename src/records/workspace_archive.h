#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/refusal.h"
#include "json/writer.h"
#include "records/context.h"
#include "records/research.h"
#include "records/run.h"
#include "records/run_canvas_proposal.h"
#include "records/run_proposal.h"
#include "records/scene_canvas.h"
#include "records/workspace.h"

// Everything of one workspace in one JSON document: the export answer (compact), the
// "workspace.json" of the export zip (indented) and the body of the archive restore.
namespace qw::records {

inline constexpr std::uint32_t kArchiveFormatVersion = 4;

struct WorkspaceArchive {
  std::uint32_t format_version = kArchiveFormatVersion;  // the restore accepts 1 to 4
  Workspace workspace;
  std::vector<Document> documents;
  std::vector<DocumentVersion> versions;
  std::vector<Canvas> canvases;
  std::vector<Relation> relations;
  std::vector<Anchor> anchors;
  std::vector<Context> contexts;
  std::vector<Run> runs;
  std::vector<Proposal> proposals;
  std::vector<CanvasProposal> canvas_proposals;
  std::vector<Asset> assets;
  std::vector<Project> projects;
  std::vector<ProjectEntry> project_entries;
  bool operator==(const WorkspaceArchive&) const = default;
};
constexpr auto describe_json(json::Tag<WorkspaceArchive>) {
  using A = WorkspaceArchive;
  // Older archives may leave out the three defaulted lists; assets, between them, is required.
  return json::record<A>(
      "WorkspaceArchive", json::required("format_version", &A::format_version),
      json::required("workspace", &A::workspace), json::required("documents", &A::documents),
      json::required("versions", &A::versions), json::required("canvases", &A::canvases),
      json::required("relations", &A::relations), json::required("anchors", &A::anchors),
      json::required("contexts", &A::contexts), json::required("runs", &A::runs),
      json::required("proposals", &A::proposals), json::defaulted("canvas_proposals", &A::canvas_proposals),
      json::required("assets", &A::assets), json::defaulted("projects", &A::projects),
      json::defaulted("project_entries", &A::project_entries));
}

// The body of the archive restore, read with the nesting room of stored payloads (kStoredNesting),
// or the framework's plain-text refusal (415, 400 or 422).
std::expected<WorkspaceArchive, json::Refusal> parse_workspace_archive_body(
    std::optional<std::string_view> content_type, std::string_view body);

// The "workspace.json" of the export zip: indented by two spaces, no final line break.
std::string write_workspace_archive_pretty(const WorkspaceArchive& archive);
// The same text handed to `sink` in pieces as it is written, for an archive too large to hold twice.
void write_workspace_archive_pretty(const WorkspaceArchive& archive, const json::TextSink& sink);

}  // namespace qw::records
