// Saving document versions through the storage functions (the guarded document update, the
// version insert and the workspace touch) beside the same three statements on the plain SQLite C
// API, each side in one transaction on a fresh file. Both prepare every statement anew, as the
// storage layer does; the plain side binds a content text written once, so the difference is the
// storage layer's own cost: records, JSON writing, parameter lists and strict checks.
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
#include "scratch_file.h"

using qw::bench::ScratchFile;

namespace {

namespace db = qw::db;
namespace records = qw::records;

constexpr int kSaves = 10000;

records::Content sample_content() {
  records::Content content;
  content.blocks.push_back(records::TextBlock{"b1", std::string(160, 'x'), std::nullopt});
  return content;
}

// A fresh file holding workspace "w" and document "d" at version 1.
db::Database fresh_database(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  auto database = db::open_database(path);
  if (!database) std::abort();
  auto setup = [](db::Connection& c) -> std::expected<void, db::StorageError> {
    if (auto w = db::execute_batch(c, "INSERT INTO workspaces VALUES ('w','n','t','t')"); !w) return w;
    records::Document document = db::new_document("w", "title", records::DocumentKind::note, sample_content(), {});
    document.id = "d";
    return db::insert_document(c, document, "create");
  };
  if (!database->run_locked(setup)) std::abort();
  return std::move(*database);
}

void BM_SaveVersionsThroughStorage(benchmark::State& state) {
  ScratchFile scratch;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<db::Database> database(fresh_database(scratch.path()));
    state.ResumeTiming();
    auto body = [](db::Connection& c) -> std::expected<void, db::StorageError> {
      auto document = db::get_document(c, "d");
      if (!document) return std::unexpected(document.error());
      auto tx = db::Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      for (int save = 0; save < kSaves; ++save) {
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

bool run_prepared(sqlite3* handle, const char* sql, auto bind) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  bind(statement);
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return done;
}

void BM_SaveVersionsRaw(benchmark::State& state) {
  ScratchFile scratch;
  const std::string content = records::write_content_json(sample_content());
  for (auto _ : state) {
    state.PauseTiming();
    { db::Database closed_before_timing = fresh_database(scratch.path()); }
    sqlite3* handle = nullptr;
    sqlite3_open_v2(scratch.path().c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(handle, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    bool ok = true;
    for (std::int64_t version = 1; ok && version <= kSaves; ++version) {
      const std::string now = qw::util::now_rfc3339();
      ok = run_prepared(handle,
                        "UPDATE documents SET title=?, current_version=?,metadata=?,updated_at=? WHERE id=? AND "
                        "current_version=?",
                        [&](sqlite3_stmt* s) {
                          sqlite3_bind_text(s, 1, "title", 5, SQLITE_STATIC);
                          sqlite3_bind_int64(s, 2, version + 1);
                          sqlite3_bind_text(s, 3, "null", 4, SQLITE_STATIC);
                          sqlite3_bind_text(s, 4, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
                          sqlite3_bind_text(s, 5, "d", 1, SQLITE_STATIC);
                          sqlite3_bind_int64(s, 6, version);
                        }) &&
           sqlite3_changes(handle) == 1 &&
           run_prepared(handle, "INSERT INTO document_versions VALUES (?,?,?,?,?,?)",
                        [&](sqlite3_stmt* s) {
                          sqlite3_bind_text(s, 1, "d", 1, SQLITE_STATIC);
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
    if (!ok) state.SkipWithError("save failed");
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(handle);
    state.ResumeTiming();
  }
  state.counters["saves_per_second"] =
      benchmark::Counter(static_cast<double>(kSaves) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SaveVersionsThroughStorage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveVersionsRaw)->Unit(benchmark::kMillisecond);
