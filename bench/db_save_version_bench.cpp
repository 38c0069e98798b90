// Saving document versions through the storage functions (the guarded document update, the
// version insert and the workspace touch) beside the same three statements on the plain SQLite C
// API, each side in one transaction on a fresh file. Both prepare every statement anew, as the
// storage layer does; the plain side binds a content text written once, so the difference is the
// storage layer's own cost: records, JSON writing, parameter lists and strict checks. The pairs at
// the end commit every save on its own, as the server does, alternating which side goes first.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/document_statements.h"
#include "db/open_database.h"
#include "db/query.h"
#include "db/transaction.h"
#include "records/workspace.h"
#include "util/time.h"
#include "alternating.h"
#include "scratch_file.h"

using qw::bench::ScratchFile;

namespace {

namespace db = qw::db;
namespace records = qw::records;

constexpr int kSaves = 10000;

// One block of 160 characters, used by both sides so that they store the same content.
records::Content sample_content() {
  records::Content content;
  content.blocks.push_back(records::TextBlock{"b1", std::string(160, 'x'), std::nullopt});
  return content;
}

// A fresh file holding workspace "w" and document "d" at version 1.
db::Database fresh_database(const std::string& path) {
  // The log and shared-memory files go too, so that nothing from an earlier round is read into the
  // new database.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  auto database = db::open_database(path);
  if (!database) std::abort();
  auto setup = [](db::Connection& c) -> std::expected<void, db::StorageError> {
    // The workspace comes first because the document is created inside it.
    if (auto w = db::execute_batch(c, "INSERT INTO workspaces VALUES ('w','n','t','t')"); !w) return w;
    records::Document document = db::new_document("w", "title", records::DocumentKind::note, sample_content(), {});
    // Replaces the id with a fixed one, so that the reads and the plain statements can name the
    // document "d".
    document.id = std::string("d");
    return db::insert_document(c, document, "create");
  };
  if (!database->run_locked(setup)) std::abort();
  return std::move(*database);
}

void BM_SaveVersionsThroughStorage(benchmark::State& state) {
  ScratchFile scratch;
  for (auto _ : state) {
    state.PauseTiming();
    // The optional lets reset() close the database while the timer is paused.
    std::optional<db::Database> database(fresh_database(scratch.path()));
    state.ResumeTiming();
    auto body = [](db::Connection& c) -> std::expected<void, db::StorageError> {
      // Read once and then reused for all saves, so one read is spread over 10,000 saves.
      auto document = db::get_document(c, "d");
      if (!document) return std::unexpected(document.error());
      auto tx = db::Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      for (int save = 0; save < kSaves; ++save) {
        // The expected version is taken from the same document each time, so this relies on the
        // call moving current_version on: the first save expects 1, the next 2.
        auto saved = db::save_document_version(c, *document, document->current_version, "edit");
        if (!saved) return saved;
      }
      return tx->commit();
    };
    if (!database->run_locked(body)) state.SkipWithError("save failed");
    state.PauseTiming();
    database.reset();  // closing checkpoints the log; the plain runs close untimed too
    state.ResumeTiming();
  }
  state.counters["saves_per_second"] =
      benchmark::Counter(static_cast<double>(kSaves) * state.iterations(), benchmark::Counter::kIsRate);
}

// Prepares, binds, steps once and finalizes. It gives true only when the step ends with
// SQLITE_DONE, so a statement that returns a row counts as failed. `bind` gets the fresh
// statement, and what it binds must live until the step is over.
bool run_prepared(sqlite3* handle, const char* sql, auto bind) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  bind(statement);
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return done;
}

// The three statements of one save on the plain API. REQUIRES: the stored version is `version`.
bool save_raw(sqlite3* handle, const std::string& content, std::int64_t version) {
  // One time for all three statements. It is bound without a copy, so it has to outlive them as a
  // local of this function.
  const std::string now = qw::util::now_rfc3339();
  // The && chain stops at the first failure. An UPDATE that matches no row still ends with
  // SQLITE_DONE, so sqlite3_changes is what reveals a wrong version; it is read before the INSERT,
  // which would replace the count. The caller owns the transaction.
  return run_prepared(handle,
                      "UPDATE documents SET title=?, current_version=?,metadata=?,updated_at=? WHERE id=? AND "
                      "current_version=?",
                      [&](sqlite3_stmt* s) {
                        sqlite3_bind_text(s, 1, "title", 5, SQLITE_STATIC);
                        sqlite3_bind_int64(s, 2, version + 1);
                        // The four-character JSON text null, not an SQL NULL.
                        sqlite3_bind_text(s, 3, "null", 4, SQLITE_STATIC);
                        sqlite3_bind_text(s, 4, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
                        sqlite3_bind_text(s, 5, "d", 1, SQLITE_STATIC);
                        // The guard: for version 1 the row must still hold 1, and it is set to 2.
                        sqlite3_bind_int64(s, 6, version);
                      }) &&
         sqlite3_changes(handle) == 1 &&
         run_prepared(handle, "INSERT INTO document_versions VALUES (?,?,?,?,?,?)",
                      [&](sqlite3_stmt* s) {
                        sqlite3_bind_text(s, 1, "d", 1, SQLITE_STATIC);
                        // The same number that the document row has just been given.
                        sqlite3_bind_int64(s, 2, version + 1);
                        sqlite3_bind_text(s, 3, "title", 5, SQLITE_STATIC);
                        sqlite3_bind_text(s, 4, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
                        sqlite3_bind_text(s, 5, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
                        sqlite3_bind_text(s, 6, "edit", 4, SQLITE_STATIC);
                      }) &&
         run_prepared(handle, "UPDATE workspaces SET updated_at=? WHERE id=?", [&](sqlite3_stmt* s) {
           sqlite3_bind_text(s, 1, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
           sqlite3_bind_text(s, 2, "w", 1, SQLITE_STATIC);
         });
}

void BM_SaveVersionsRaw(benchmark::State& state) {
  ScratchFile scratch;
  // Written once outside the loop, so the plain side pays nothing for JSON.
  const std::string content = records::write_content_json(sample_content());
  for (auto _ : state) {
    state.PauseTiming();
    { db::Database closed_before_timing = fresh_database(scratch.path()); }
    sqlite3* handle = nullptr;
    sqlite3_open_v2(scratch.path().c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Off by default in SQLite and set per connection; without it the plain side could skip the
    // foreign key checks.
    sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(handle, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    bool ok = true;
    // The stored version starts at 1 and each save raises it by one, so the loop counter is always
    // the version the guard expects. The last save leaves 10,001.
    for (std::int64_t version = 1; ok && version <= kSaves; ++version) ok = save_raw(handle, content, version);
    if (!ok) state.SkipWithError("save failed");
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(handle);
    state.ResumeTiming();
  }
  state.counters["saves_per_second"] =
      benchmark::Counter(static_cast<double>(kSaves) * state.iterations(), benchmark::Counter::kIsRate);
}

constexpr int kCommittedSaves = 300;

// kCommittedSaves saves through the storage functions, each in its own Transaction; checks that
// the document ends at the last version.
double committed_saves_through_storage(const std::string& path) {
  // Opened before the clock starts and closed after it stops, when the function returns.
  db::Database database = fresh_database(path);
  auto save = [](db::Connection& c) -> std::expected<std::int64_t, db::StorageError> {
    auto document = db::get_document(c, "d");
    if (!document) return std::unexpected(document.error());
    for (int count = 0; count < kCommittedSaves; ++count) {
      // A new Transaction in each round, so every save pays for its own commit.
      auto tx = db::Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      if (auto saved = db::save_document_version(c, *document, document->current_version, "edit"); !saved) {
        return std::unexpected(saved.error());
      }
      if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    }
    // Reads the version back from the database, so the check does not rest on the document held in
    // memory.
    auto stored = db::get_document(c, "d");
    if (!stored) return std::unexpected(stored.error());
    return stored->current_version;
  };
  // Declared outside the timed callable, which assigns it; the value it starts with is 0 and would
  // not pass the check.
  std::expected<std::int64_t, db::StorageError> last;
  double seconds = qw::bench::timed([&] {
    last = database.run_locked(save);
    // 300 saves from version 1 must end at 301. Anything else makes timed() return -1, and
    // alternate() then ends the process.
    return last && *last == kCommittedSaves + 1;
  });
  return seconds;
}

// The same saves on the plain API, BEGIN and COMMIT around each.
double committed_saves_raw(const std::string& path) {
  { db::Database closed_before_timing = fresh_database(path); }
  const std::string content = records::write_content_json(sample_content());
  sqlite3* handle = nullptr;
  sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  double seconds = qw::bench::timed([&] {
    bool ok = true;
    for (std::int64_t version = 1; ok && version <= kCommittedSaves; ++version) {
      // Each step runs only if the one before it worked, and a failure also ends the loop. A guard
      // that misses its row therefore shows up as a wrong result and not as a fast run.
      ok = sqlite3_exec(handle, "BEGIN DEFERRED", nullptr, nullptr, nullptr) == SQLITE_OK &&
           save_raw(handle, content, version) &&
           sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    return ok;
  });
  // Outside the timed span, like the close on the storage side.
  sqlite3_close(handle);
  return seconds;
}

void BM_CommittedSavesBesideRaw(benchmark::State& state) {
  // A file for each side, so neither works on the other's database; both are rebuilt at the start
  // of every run.
  ScratchFile ours_file;
  ScratchFile raw_file;
  qw::bench::PairMedians medians;
  for (auto _ : state) {
    // Seven pairs, ours first in four of them; the odd count makes each median a measured value.
    medians = qw::bench::alternate(
        std::to_string(kCommittedSaves) + " saves, each committed on its own (anchor: the plain SQLite C API)", 7,
        [&] { return committed_saves_through_storage(ours_file.path()); },
        [&] { return committed_saves_raw(raw_file.path()); });
  }
  // The median of the per-run ratios: 1.25 means the storage functions took a quarter longer than
  // the plain API.
  state.counters["ours_over_raw"] = medians.ratio;
  // The medians are in seconds, so 0.15 s for 300 saves gives 2,000 per second.
  state.counters["saves_per_second"] = kCommittedSaves / medians.ours;
}

}  // namespace

// alternate() does the repeating itself, so a single iteration is enough. The two benchmarks below
// leave the iteration count to the library.
BENCHMARK(BM_CommittedSavesBesideRaw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveVersionsThroughStorage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveVersionsRaw)->Unit(benchmark::kMillisecond);
