/*
 * Checks that writes made through Transaction are kept whole or not at all, first inside one
 * process and then across a killed one. The in-process tests run bodies under run_locked and
 * afterwards read the file through query_rows, a separate connection that sees committed rows
 * only. The durability test forks a writer that commits numbered writes and reports them through a
 * pipe. The parent kills it, reopens the file and compares the stored rows with the last reported
 * number, then starts the next round where the stored numbers end.
 */
#include "db/transaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/open_database.h"
#include "db/query.h"
#include "db/test_support.h"

namespace qw::db {
namespace {

using testing::query_rows;
using testing::TempDir;

class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("tx.sqlite");
    auto opened = open_database(path_);
    ASSERT_TRUE(opened) << opened.error().cause;
    db_.emplace(std::move(*opened));
    // The child table's foreign key is deferred, so a row without a parent passes its INSERT and
    // is refused at COMMIT. FailedCommitRollsBack depends on that.
    ASSERT_TRUE(run([](Connection& c) {
      return execute_batch(c,
                           "INSERT INTO workspaces VALUES ('w', 'n', 't', 't');"
                           "CREATE TABLE parent (id TEXT PRIMARY KEY);"
                           "CREATE TABLE child (p TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    }));
  }

  template <class Body>
  BodyResult<Body> run(Body body) {
    return db_->run_locked(body);
  }

  std::vector<std::string> documents() { return query_rows(path_, "SELECT id FROM documents ORDER BY id"); }

  TempDir dir_;
  std::string path_;
  std::optional<Database> db_;
};

// The placeholders are the document id and its workspace id. A workspace id with no row in
// workspaces breaks the foreign key at once, not at commit.
constexpr const char* kInsertDocument = "INSERT INTO documents VALUES (?, ?, 't', 'note', 1, '{}', 't', 't')";

TEST_F(Transactions, FailedStatementRollsBackEverythingBeforeIt) {
  auto result = run([](Connection& c) -> std::expected<void, StorageError> {
    auto tx = Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    // Two good rows go in first, so that the refused third one leaves something to roll back.
    for (const char* id : {"d1", "d2"}) {
      if (auto n = execute_statement(c, kInsertDocument, {id, "w"}); !n) return std::unexpected(n.error());
    }
    // The workspace does not exist: the foreign key refuses the third row.
    if (auto n = execute_statement(c, kInsertDocument, {"d3", "missing"}); !n) return std::unexpected(n.error());
    return tx->commit();
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 500);
  EXPECT_EQ(documents(), std::vector<std::string>{});
}

TEST_F(Transactions, CommitKeepsAndUncommittedScopeDiscards) {
  auto committed = run([](Connection& c) -> std::expected<void, StorageError> {
    auto tx = Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    if (auto n = execute_statement(c, kInsertDocument, {"kept", "w"}); !n) return std::unexpected(n.error());
    return tx->commit();
  });
  ASSERT_TRUE(committed) << committed.error().cause;

  // A body that decides to change nothing returns without committing.
  auto unchanged = run([](Connection& c) -> std::expected<bool, StorageError> {
    auto tx = Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    if (auto n = execute_statement(c, kInsertDocument, {"dropped", "w"}); !n) return std::unexpected(n.error());
    // The return value is computed before tx is destroyed, so it is true here. The rollback
    // happens as the scope ends, which is why "dropped" is absent afterwards although the body
    // succeeded.
    return c.in_transaction();
  });
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(*unchanged);
  EXPECT_EQ(documents(), std::vector<std::string>{"kept"});
}

TEST_F(Transactions, FailedCommitRollsBack) {
  auto result = run([](Connection& c) -> std::expected<bool, StorageError> {
    {
      // The inner braces end tx before in_transaction is asked below, so the answer covers both
      // the failed commit and the destruction of the object.
      auto tx = Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      if (auto n = execute_statement(c, kInsertDocument, {"d1", "w"}); !n) return std::unexpected(n.error());
      // Checked only at COMMIT, which therefore fails with the transaction still open.
      if (auto n = execute_statement(c, "INSERT INTO child VALUES ('nobody')"); !n) return std::unexpected(n.error());
      auto commit = tx->commit();
      // A commit that succeeds is turned into an error, so the ASSERT_TRUE after the body fails
      // and prints this text as the cause.
      if (commit) return std::unexpected(error_internal_with_text("commit should have failed"));
      if (commit.error().status != 500) return std::unexpected(commit.error());
    }
    return c.in_transaction();
  });
  ASSERT_TRUE(result) << result.error().cause;
  EXPECT_FALSE(*result);
  EXPECT_EQ(documents(), std::vector<std::string>{});
  EXPECT_EQ(query_rows(path_, "SELECT count(*) FROM child"), std::vector<std::string>{"0"});
}

TEST_F(Transactions, BeginInsideATransactionFailsAndKeepsTheOuterOne) {
  auto result = run([](Connection& c) -> std::expected<void, StorageError> {
    auto outer = Transaction::begin(c);
    if (!outer) return std::unexpected(outer.error());
    if (auto n = execute_statement(c, kInsertDocument, {"d1", "w"}); !n) return std::unexpected(n.error());
    // SQLite has no nested BEGIN. The refused inner one must not roll back the outer transaction:
    // d1 was written before it and must survive the outer commit.
    if (auto inner = Transaction::begin(c); inner) {
      return std::unexpected(error_internal_with_text("nested begin should have failed"));
    }
    return outer->commit();
  });
  ASSERT_TRUE(result) << result.error().cause;
  EXPECT_EQ(documents(), std::vector<std::string>{"d1"});
}

TEST_F(Transactions, OpenTransactionDoesNotOutliveItsBody) {
  ASSERT_TRUE(run([](Connection& c) {
    // The raw BEGIN has no Transaction object whose destructor could end it, so run_locked itself
    // has to roll back what the body left open before the next body runs.
    return execute_batch(c, "BEGIN; INSERT INTO documents VALUES ('loose', 'w', 't', 'note', 1, '{}', 't', 't');");
  }));
  auto next = run([](Connection& c) -> std::expected<bool, StorageError> { return c.in_transaction(); });
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next);
  EXPECT_EQ(documents(), std::vector<std::string>{});
}

// One write of several statements per transaction, reported to the parent once committed.
[[noreturn]] void write_until_killed(const std::string& path, std::int64_t first, int report_fd) {
  auto db = open_database(path);
  // _exit skips the exit handlers and buffers copied from the parent's test program. An ending
  // through any of these codes is not a death by signal, so kill_writer_after reports it as -1.
  if (!db) _exit(2);
  for (std::int64_t n = first;; ++n) {
    auto body = [n](Connection& c) -> std::expected<void, StorageError> {
      const std::string workspace = "w" + std::to_string(n);
      const std::string document = "d" + std::to_string(n);
      const std::string content(2000, 'x');
      auto tx = Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      if (auto r = execute_statement(c, "INSERT INTO workspaces VALUES (?, 'n', 't', 't')", {workspace}); !r) {
        return std::unexpected(r.error());
      }
      if (auto r = execute_statement(c, kInsertDocument, {document, workspace}); !r) return std::unexpected(r.error());
      // Together with the workspace and the document this makes five rows per transaction, giving
      // a kill several places to land between statements.
      for (int version = 1; version <= 3; ++version) {
        if (auto r = execute_statement(c, "INSERT INTO document_versions VALUES (?, ?, 't', ?, 't', 'edit')",
                                       {document, version, content});
            !r) {
          return std::unexpected(r.error());
        }
      }
      return tx->commit();
    };
    if (!db->run_locked(body)) _exit(3);
    // The number is sent after the commit has returned, so a reported write is a committed one.
    // Eight bytes are below the pipe's atomic write size and therefore arrive whole.
    if (write(report_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(4);
  }
}

// Starts a writer on the file, kills it after at least `commits` reported writes, and gives the
// number of the last write it reported.
std::int64_t kill_writer_after(const std::string& path, std::int64_t first, std::int64_t commits) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  // An SQLite connection must not be carried across a fork. The caller has closed its own by now,
  // and the child opens a new one.
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipe_fds[0]);
    write_until_killed(path, first, pipe_fds[1]);
  }
  // While the parent held a copy of the write end, read would never see the end of the pipe, and
  // the draining loop after the kill would block forever.
  close(pipe_fds[1]);
  // One before the first number means nothing reported yet. With first 0 and commits 60 the loop
  // below stops once 60 is read, which is the 61st write.
  std::int64_t last = first - 1;
  std::int64_t n = 0;
  while (last < first + commits && read(pipe_fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) last = n;
  kill(child, SIGKILL);
  // Reports already in the pipe were committed before the kill.
  while (read(pipe_fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) last = n;
  close(pipe_fds[0]);
  int status = 0;
  // The wait also reaps the child, so its connection to the file is gone before the caller reopens
  // it. A writer that left through _exit counts as a failure even if it had reported writes.
  if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return -1;
  return last;
}

// Several rounds, so that some kill lands inside a transaction.
TEST(Durability, KilledWriterLosesNoCommittedWriteAndLeavesNoHalfWrite) {
  TempDir dir;
  const std::string path = dir.file("killed.sqlite");
  ASSERT_TRUE(open_database(path));
  std::int64_t stored = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Ids run from 0 without gaps, so the stored count is also the next free number. The writes
    // per round grow from 60 to 179, which moves the point of the kill.
    const std::int64_t last_committed = kill_writer_after(path, stored, 60 + 17 * round);
    ASSERT_GE(last_committed, stored + 60) << "the writer failed";

    auto reopened = open_database(path);
    ASSERT_TRUE(reopened) << reopened.error().cause;
    EXPECT_EQ(query_rows(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const auto workspaces = query_rows(path, "SELECT count(*) FROM workspaces");
    stored = std::stoll(workspaces.front());
    // Every reported write is there; at most the one in flight may also have committed.
    EXPECT_GE(stored, last_committed + 1);
    // Numbers start at 0, so a last report of 60 means 61 workspaces. A 62nd is allowed when the
    // kill fell between a commit and its report.
    EXPECT_LE(stored, last_committed + 2);
    // Each write is whole: one document and three versions per workspace, nothing else.
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM workspaces w WHERE "
                               "(SELECT count(*) FROM documents d WHERE d.workspace_id = w.id) != 1 OR "
                               "(SELECT count(*) FROM document_versions v "
                               " WHERE v.document_id = 'd' || substr(w.id, 2)) != 3"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM documents"), workspaces);
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM document_versions"),
              std::vector<std::string>{std::to_string(stored * 3)});
    // The cast makes max compare numbers, since as text "9" would beat "10". With the count
    // already known, a maximum of stored - 1 shows that no number was skipped.
    EXPECT_EQ(query_rows(path, "SELECT max(CAST(substr(id, 2) AS INTEGER)) FROM workspaces"),
              std::vector<std::string>{std::to_string(stored - 1)});
  }
}

}  // namespace
}  // namespace qw::db
