#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "convert/converted_file.h"
#include "db/connection.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace.h"
#include "records/workspace_input.h"

// The folder and file rules of a batch import, run inside the batch's transaction. A changed file
// replaces its document's text only when the document was not edited since the file's last import,
// or when the client names the version it replaces.
namespace qw::projects {

// Folder paths known within one batch to be stored as directories of the project. Only grows, and
// never holds a path that failed; it spares a query for every folder the batch meets again.
using ConfirmedFolders = std::set<std::string, std::less<>>;

// Makes sure the normalised folder `path` and all its ancestors are directory entries, from the
// top down. The empty path (the project's top) writes nothing. A folder stored as a file fails
// with 409 "path_conflict", "{that folder} 已保存为文件" (it may be an ancestor of `path`); the
// folders above it stay confirmed or created.
// REQUIRES: the caller has begun a Transaction.
std::expected<void, db::StorageError> ensure_project_directory(db::Connection& connection,
                                                               std::string_view project_id, std::string_view path,
                                                               ConfirmedFolders& confirmed);

// True when a version of the document above `version` has a reason other than "editor-initialize".
std::expected<bool, db::StorageError> document_edited_since(db::Connection& connection,
                                                            std::string_view document_id, std::int64_t version);

// Brings one converted file into the project: {"entry", "path", "status"} with "imported",
// "updated" or "unchanged". Fails with 409 "path_conflict" (a folder of the path is a file, or the
// path is a directory) or 409 "version_conflict" (the document is not at `expected_version`, or it
// was edited since the last import) before writing anything of the file's own; a stored file
// entry whose asset or document is gone is the not-found error. Once the file's own writes begin,
// its content and import details are moved into the document, not copied.
// REQUIRES: the caller has begun a Transaction; `file.path` is normalised.
std::expected<json::Value, db::StorageError> import_project_file(db::Connection& connection,
                                                                 const records::Project& project,
                                                                 const records::ImportFile& file,
                                                                 convert::ConvertedFile& converted,
                                                                 ConfirmedFolders& confirmed);

}  // namespace qw::projects
