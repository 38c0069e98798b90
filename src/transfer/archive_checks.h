#pragma once

#include <expected>
#include "error/api_error.h"
#include "records/run.h"
#include "records/workspace_archive.h"
#include "relations/archive_lookup.h"

namespace qw::transfer {

// Whether `archive` may be restored unchanged: every record belongs to its workspace and has an
// identifier (a UUID in any usual text form) no other record of the nine kinds or project uses,
// every reference between records points inside the archive, the texts that must agree do, and
// every unsigned integer, and each project's total of byte lengths, fits the database's signed
// 64-bit integers (after the format version and the workspace id, before the rest:
// "归档中的整数超出可存储的范围：" and the member's path, such as "project_entries[1].byte_length").
// The rules run in a fixed order, lists in archive order, and the first that fails decides: 422
// "invalid_input" with the rule's message, or the failure of a check it calls (the project path
// rule, the text block rule, the relation endpoint and context-link cycle checks, the canvas
// proposal check) unchanged. Membership goes through hash indexes over the archive's own texts,
// so the check is linear in the archive. Reads nothing else; changes nothing.
std::expected<void, error::ApiError> check_workspace_archive(const records::WorkspaceArchive& archive);

// The origin of an archived context or run: its canvas in the archive ("运行归位画布缺失"), and
// a write region, when given, of finite numbers with no negative size ("画布位置需要有限数值，尺寸应为
// 非负数"). Both 422 "invalid_input".
std::expected<void, error::ApiError> check_archived_run_origin(const relations::ArchiveLookup& archive,
                                                               const records::RunOrigin& origin);

}  // namespace qw::transfer
