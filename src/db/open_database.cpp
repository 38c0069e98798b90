#include "db/open_database.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "db/connection.h"
#include "db/query.h"
#include "db/schema.h"

namespace qw::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// RFC 3339 UTC with milliseconds and "Z", as every stored timestamp.
std::string now_rfc3339() {
  const auto now = std::chrono::system_clock::now();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

// No run task survives its process, so whatever was still queued or running is now over.
std::expected<void, StorageError> mark_unfinished_runs(Connection& connection) {
  const std::string now = now_rfc3339();
  auto marked = execute_statement(connection,
                                  "UPDATE runs SET status='interrupted', error='服务进程中断，请根据已保存上下文重新发起', "
                                  "updated_at=? WHERE status IN ('queued','running')",
                                  {now});
  if (!marked) return std::unexpected(marked.error());
  return {};
}

// open_database's failures are all internal: a probe always yields its row.
StorageError as_internal(StorageError error) {
  if (is_not_found(error)) return error_from_sqlite(std::move(error.cause));
  return error;
}

}  // namespace

std::expected<Database, StorageError> open_database(std::string_view path) {
  auto connection = Connection::open(path);
  if (!connection) return std::unexpected(connection.error());
  if (const int rc = sqlite3_busy_timeout(connection->handle(), kBusyTimeoutMs); rc != SQLITE_OK) {
    return std::unexpected(connection->failure(rc));
  }
  if (auto created = execute_batch(*connection, schema_batch()); !created) {
    return std::unexpected(created.error());
  }
  if (auto migrated = apply_migrations(*connection); !migrated) {
    return std::unexpected(as_internal(migrated.error()));
  }
  if (auto marked = mark_unfinished_runs(*connection); !marked) {
    return std::unexpected(marked.error());
  }
  return Database(std::move(*connection));
}

}  // namespace qw::db
