/*
 * Brings a database path to a ready Database through a fixed chain: connect, set the busy timeout,
 * run the schema batch, migrate, then close the runs left unfinished. The first step that fails
 * returns its error and ends the chain. The connection moves into the Database after the last
 * step, so a caller never receives a half-prepared one.
 */
#include "db/open_database.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <utility>

#include "db/connection.h"
#include "db/query.h"
#include "db/schema.h"
#include "util/time.h"

namespace qw::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// No run task survives its process, so whatever was still queued or running is now over.
std::expected<void, StorageError> mark_unfinished_runs(Connection& connection) {
  const std::string now = util::now_rfc3339();
  // The SQL literal repeats kInterruptedRunError character for character; change both together.
  auto marked = execute_statement(connection,
                                  "UPDATE runs SET status='interrupted', error='服务进程中断，请根据已保存上下文重新发起', "
                                  "updated_at=? WHERE status IN ('queued','running')",
                                  {now});
  if (!marked) return std::unexpected(marked.error());
  return {};
}

// open_database's failures are all internal: a probe always yields its row.
StorageError as_internal(StorageError error) {
  // Keeps the SQLite cause but drops the not-found kind, which a caller could mistake for a
  // missing record.
  if (is_not_found(error)) return error_from_sqlite(std::move(error.cause));
  return error;
}

}  // namespace

std::expected<Database, StorageError> open_database(std::string_view path) {
  auto connection = Connection::open(path);
  if (!connection) return std::unexpected(connection.error());
  // Set before the schema batch, so that batch and the migrations already wait for a locked file.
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
