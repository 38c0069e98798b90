#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "convert/batch_conversion.h"
#include "db/connection.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace_input.h"

namespace qw::projects {

// One converted file of a batch: its manifest entry (path normalised) and its conversion.
using ProjectConversion = convert::BatchConversion<records::ImportFile>;

// The whole batch in one transaction: the project is read (404 when missing), the listed folders
// are made in order (any failure, a 409 "path_conflict" included, rolls everything back), then
// each file is imported in order. A file that fails with a 409 becomes a result
// {"error": {"code", "details", "message"}, "path", "status": "conflict"} and the batch goes on;
// any other failure rolls the batch back. Then the project's updated_at moves to one reading of
// the clock, the workspace is touched and the batch commits. Answers {"project": the project with
// its new updated_at, "results": one object per file in input order}. The files' contents and
// import details are moved into the documents (import_project_file).
// REQUIRES: no transaction is open on the connection.
std::expected<json::Value, db::StorageError> apply_project_import(db::Connection& connection,
                                                                  std::string_view project_id,
                                                                  const std::vector<std::string>& directories,
                                                                  std::vector<ProjectConversion>& files);

}  // namespace qw::projects
