#pragma once

#include <expected>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/workspace_archive.h"

namespace qw::transfer {

inline constexpr std::string_view kInterruptedByRestore = "从归档恢复的未完成运行";

// Restores `archive` on the locked connection: check_workspace_archive first (its failure is the
// answer, nothing written), then one transaction that refuses a workspace id already in use (409
// "workspace_exists") and inserts every record in foreign-key order, each list in archive order.
// Queued and running runs are stored as "interrupted" with kInterruptedByRestore and a new
// updated_at; nothing else differs from the archive. Undecodable asset Base64 is 422 "资产的
// Base64 数据无效" and any database failure the logged 500; either rolls everything back. Gives
// the archive's workspace as stored.
std::expected<records::Workspace, error::ApiError> restore_workspace_archive(db::Connection& connection,
                                                                            const records::WorkspaceArchive& archive);

}  // namespace qw::transfer
