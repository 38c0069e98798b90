// Version-row inserts through the storage primitives beside the same inserts on the plain SQLite
// C API, all inside one transaction on a fresh file, so the difference is the wrapper's own cost.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/open_database.h"
#include "db/query.h"
#include "db/transaction.h"
#include "scratch_file.h"

using qw::bench::ScratchFile;

namespace {

constexpr int kRows = 10000;
// Names no columns, so the six values must follow the table's column order: document, version,
// title, content, time and the "edit" label.
constexpr const char* kInsertVersion = "INSERT INTO document_versions VALUES (?,?,?,?,?,?)";
// A content text of 194 bytes, 160 of them the block's text. It lives as long as the program, so
// the plain API can bind it without a copy.
const std::string kContent = R"({"blocks":[{"id":"b1","text":")" + std::string(160, 'x') + R"("}]})";

// Deletes the log files along with the database, since a leftover log must not meet a new file of
// the same name. The setup adds the workspace and document that the version rows belong to, but no
// version row.
qw::db::Database fresh_database(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  auto db = qw::db::open_database(path);
  if (!db) std::abort();
  auto setup = [](qw::db::Connection& c) {
    return qw::db::execute_batch(c,
                                 "INSERT INTO workspaces VALUES ('w','n','t','t');"
                                 "INSERT INTO documents VALUES ('d','w','t','note',1,'{}','t','t');");
  };
  if (!db->run_locked(setup)) std::abort();
  return std::move(*db);
}

void BM_InsertVersionsThroughPrimitives(benchmark::State& state) {
  ScratchFile scratch;
  for (auto _ : state) {
    state.PauseTiming();
    // Held in an optional so that reset() can close it while the timer is paused; at the end of
    // the scope the close would be timed.
    std::optional<qw::db::Database> db(fresh_database(scratch.path()));
    state.ResumeTiming();
    auto body = [](qw::db::Connection& c) -> std::expected<void, qw::db::StorageError> {
      auto tx = qw::db::Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      // Versions 2 to 10,001, which makes kRows rows.
      for (std::int64_t version = 2; version < kRows + 2; ++version) {
        auto inserted = qw::db::execute_statement(
            c, kInsertVersion, {"d", version, "title", kContent, "2025-01-01T00:00:00.000Z", "edit"});
        if (!inserted) return std::unexpected(inserted.error());
      }
      return tx->commit();
    };
    if (!db->run_locked(body)) state.SkipWithError("insert failed");
    // Closing checkpoints the log into the file; the plain runs close untimed too.
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  // kIsRate divides the rows of all iterations by the measured time.
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

// The plain API, preparing each insert anew as the primitives do (no statement cache), or once.
void raw_inserts(benchmark::State& state, bool prepare_each) {
  ScratchFile scratch;
  for (auto _ : state) {
    state.PauseTiming();
    { qw::db::Database closed_before_timing = fresh_database(scratch.path()); }
    sqlite3* db = nullptr;
    // Opens the file that fresh_database has just created and closed. NOMUTEX drops the
    // connection's own locking, which fits as one thread uses it.
    sqlite3_open_v2(scratch.path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // set here, before BEGIN.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    for (std::int64_t version = 2; version < kRows + 2; ++version) {
      // With prepare_each the statement is null again on every row; otherwise this prepares on the
      // first row only.
      if (statement == nullptr) sqlite3_prepare_v2(db, kInsertVersion, -1, &statement, nullptr);
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so bound text must stay
      // valid until the step is done; literals and kContent do.
      sqlite3_bind_text(statement, 1, "d", 1, SQLITE_STATIC);
      sqlite3_bind_int64(statement, 2, version);
      sqlite3_bind_text(statement, 3, "title", 5, SQLITE_STATIC);
      sqlite3_bind_text(statement, 4, kContent.data(), static_cast<int>(kContent.size()), SQLITE_STATIC);
      sqlite3_bind_text(statement, 5, "2025-01-01T00:00:00.000Z", 24, SQLITE_STATIC);
      sqlite3_bind_text(statement, 6, "edit", 4, SQLITE_STATIC);
      if (sqlite3_step(statement) != SQLITE_DONE) state.SkipWithError("insert failed");
      if (prepare_each) {
        sqlite3_finalize(statement);
        statement = nullptr;
      } else {
        // A statement that has been stepped to its end must be reset before new values can be
        // bound.
        sqlite3_reset(statement);
      }
    }
    // Frees the statement prepared once; in the other mode it is null here and the call does
    // nothing. It must come before the close, which SQLite refuses while statements are open.
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_InsertVersionsRawPreparedEach(benchmark::State& state) { raw_inserts(state, true); }
// Set against the run above, this shows what preparing each insert costs.
void BM_InsertVersionsRawPreparedOnce(benchmark::State& state) { raw_inserts(state, false); }

}  // namespace

BENCHMARK(BM_InsertVersionsThroughPrimitives)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertVersionsRawPreparedEach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertVersionsRawPreparedOnce)->Unit(benchmark::kMillisecond);
