// Reads arbitrary bytes as the body of the archive restore. An accepted archive, written out and
// read again, is the same archive. One that passes the restore's checks must then restore into an
// empty database: a refusal there may only be a 422 (asset data the check leaves to the restore),
// never a storage failure, which would mean the checks let through what the tables refuse.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/connection.h"
#include "db/query.h"
#include "db/schema.h"
#include "records/workspace_archive.h"
#include "transfer/archive_checks.h"
#include "transfer/archive_restore.h"

namespace {

using namespace qw;

void check(bool ok) {
  if (!ok) std::abort();
}

db::Connection empty_database() {
  auto connection = db::Connection::open(":memory:");
  check(connection.has_value());
  check(db::execute_batch(*connection, db::schema_batch()).has_value());
  check(db::apply_migrations(*connection).has_value());
  return std::move(*connection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto archive = records::parse_workspace_archive_body("application/json", body);
  if (!archive) {
    check(archive.error().status == 400 || archive.error().status == 422);
    return 0;
  }
  auto again = records::parse_workspace_archive_body("application/json", records::write_workspace_archive_pretty(*archive));
  check(again.has_value() && *again == *archive);

  auto checked = transfer::check_workspace_archive(*archive);
  if (!checked) {
    check(checked.error().status == 422 && !checked.error().message.empty());
    return 0;
  }
  db::Connection connection = empty_database();
  auto restored = transfer::restore_workspace_archive(connection, *archive);
  if (restored) {
    check(restored->id == archive->workspace.id);
  } else {
    check(restored.error().status == 422);
  }
  check(!connection.in_transaction());
  return 0;
}
