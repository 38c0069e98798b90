#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qw::db {

// The failure every storage function gives. It has the shape of the server's error value (status,
// code, message) plus the cause of an internal failure, which is meant for the log and never for
// the client. Two kinds exist: a missing row (404 "not_found") and an internal failure (500
// "internal_error"); a body's own validation or conflict errors travel in the same type.
struct StorageError {
  std::uint16_t status = 500;
  std::string_view code = "internal_error";
  std::string message;
  std::string cause;
  // Set by a stale optimistic number: the stored version or revision, for the error's details.
  std::optional<std::int64_t> current_version;
};

inline constexpr std::string_view kInternalMessage = "服务内部操作失败，详情见服务日志";
inline constexpr std::string_view kInternalLogMessage = "内部操作失败";
inline constexpr std::string_view kNotFoundRecordMessage = "未找到记录";

bool is_not_found(const StorageError& error);

// A one-row read that found no row: 404 "not_found", "未找到记录". Not an internal failure.
StorageError error_no_rows();

// Any other failure of SQLite itself (open, prepare, bind, step, constraint, busy timeout), of a
// column read or conversion, or of a parameter count: 500 "internal_error" with `cause`.
StorageError error_from_sqlite(std::string cause);

// The connection lock was found poisoned by an earlier body that ended abnormally.
StorageError error_from_poisoned_lock();

// A blocking task that ended abnormally or was dropped before it ran.
StorageError error_from_join(std::string cause);

// An internal inconsistency named by a fixed text of the raising site.
StorageError error_internal_with_text(std::string_view text);

// 422 "invalid_input" with `message`: input a statement function refuses before writing.
StorageError error_invalid_input(std::string_view message);

// 409 "version_conflict" "内容已更新，请读取当前版本后提交", carrying the stored number `current`
// (a document version or a canvas revision) for the details {"current_version": current}.
StorageError error_version_conflict(std::int64_t current);

}  // namespace qw::db
