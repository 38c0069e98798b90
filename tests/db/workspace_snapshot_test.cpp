/*
 * Checks that load_workspace_archive collects everything belonging to one workspace, in a fixed
 * order, and fails as a whole when a row cannot be read. The fixture's fill stores a small
 * workspace, mostly through the statement functions and partly through plain SQL for rows those
 * would not write that way. The tests then load the archive and compare it, or first damage one
 * row and expect an error status. Insertion order and dates deliberately disagree, so an order
 * taken from the rows' arrival would show.
 */
#include "db/workspace_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/asset_statements.h"
#include "db/canvas_statements.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/proposal_statements.h"
#include "db/query.h"
#include "db/relation_statements.h"
#include "db/run_statements.h"
#include "db/store_fixture.h"

namespace qw::db {
namespace {

using records::WorkspaceArchive;

// Adds loading and filling to StoreTest, which already gives each test a new file with the
// workspace "w". Calls to write commit before sql is used, because sql works through a separate
// connection.
class WorkspaceSnapshot : public testing::StoreTest {
 protected:
  std::expected<WorkspaceArchive, StorageError> load(const char* workspace_id = "w") {
    return run([workspace_id](Connection& c) { return load_workspace_archive(c, workspace_id); });
  }

  // Runs `write` and fails the test on its error.
  template <class Write>
  void write(Write body) {
    auto written = run([&body](Connection& c) -> std::expected<void, StorageError> { return body(c); });
    // A failed assertion returns from this helper only, so fill goes on with its next step after
    // the failure has been recorded.
    ASSERT_TRUE(written) << written.error().cause;
  }

  void fill() {
    // Document "older" is created first and saved twice; "newer" is created later.
    write([](Connection& c) -> std::expected<void, StorageError> {
      records::Document older = new_document("w", "older", records::DocumentKind::note, {}, nullptr);
      older.id = "older";
      older.created_at = "2025-01-01T00:00:00.000Z";
      records::Document newer = new_document("w", "newer", records::DocumentKind::pdf, {}, nullptr);
      newer.id = "newer";
      newer.created_at = "2025-01-02T00:00:00.000Z";
      // "newer" goes in first although its created_at is a day later, so the expected order older,
      // newer can't be the order of insertion.
      if (auto r = insert_document(c, newer, "create"); !r) return r;
      if (auto r = insert_document(c, older, "create"); !r) return r;
      for (std::int64_t version : {1, 2}) {
        older.content.markdown = "v" + std::to_string(version + 1);
        // The version passed is the one the save starts from. Passing 1 stores "v2" as version 2,
        // and passing 2 stores "v3" as version 3.
        if (auto r = save_document_version(c, older, version, "edit"); !r) return r;
      }
      return {};
    });
    // Canvas "a" is changed after "b", so it comes after it.
    write([](Connection& c) -> std::expected<void, StorageError> {
      for (const char* id : {"a", "b"}) {
        // "a" gets the first of January and "b" the second, so "a" would come first without the
        // update that follows.
        records::Canvas canvas{id, "w", id, 1, {}, std::nullopt, std::string("2025-01-0") + (id[0] == 'a' ? "1" : "2")};
        if (auto r = insert_canvas(c, canvas); !r) return r;
      }
      auto a = get_canvas(c, "a");
      if (!a) return std::unexpected(a.error());
      // Saving the canvas just read raises its revision from 1 to 2 and makes it the latest
      // change, which moves it behind "b".
      return update_canvas(c, *a);
    });
    // The rows build on each other: the run names the context, and the proposal names the run, the
    // context and canvas "a". They are therefore inserted in that order.
    write([](Connection& c) -> std::expected<void, StorageError> {
      records::Context context;
      context.id = "ctx";
      context.workspace_id = "w";
      context.created_at = "t";
      if (auto r = insert_context(c, context); !r) return r;
      records::Run running;
      running.id = "run";
      running.workspace_id = "w";
      running.context_id = "ctx";
      running.model = "m";
      // The run is left unfinished with part of an answer, so the test can see that a snapshot
      // takes it as it stands.
      running.status = records::RunStatus::running;
      running.answer = "partial";
      running.created_at = running.updated_at = "t";
      if (auto r = insert_run(c, running); !r) return r;
      records::CanvasProposal proposal;
      proposal.id = "cp";
      proposal.workspace_id = "w";
      proposal.run_id = "run";
      proposal.context_id = "ctx";
      proposal.canvas_id = "a";
      proposal.created_at = "t";
      auto payload = canvas_proposal_to_json(proposal);
      if (!payload) return std::unexpected(payload.error());
      if (auto r = execute_statement(c, "INSERT INTO canvas_proposals VALUES (?,?,?,?,?)",
                                     {"cp", "w", "run", *payload, "t"});
          !r) {
        return std::unexpected(r.error());
      }
      // The final true marks the asset as temporary; such assets belong in the archive too.
      records::Asset screenshot{"shot", "w", "s.png", "image/png", "iVBO", "t", true};
      return insert_asset(c, screenshot);
    });
    sql("INSERT INTO projects VALUES ('p','w','project','t','t');"
        "INSERT INTO project_entries VALUES ('p','dir','','dir','directory',NULL,NULL,NULL,0,NULL,'directory',NULL,'t')");
    // Rows of another workspace stay out.
    sql("INSERT INTO workspaces VALUES ('other','o','t','t'); INSERT INTO contexts VALUES ('oc','other','{}','t')");
  }
};

TEST_F(WorkspaceSnapshot, AnEmptyWorkspaceGivesEmptyLists) {
  auto archive = load();
  ASSERT_TRUE(archive) << archive.error().cause;
  WorkspaceArchive want;
  // The comparison covers the whole archive, so a stray entry in any list, or another format
  // version, fails the test.
  want.format_version = 4;
  want.workspace = {"w", "Workspace", "2025-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z"};
  EXPECT_EQ(*archive, want);
}

TEST_F(WorkspaceSnapshot, EveryListInItsOrder) {
  fill();
  auto archive = load();
  ASSERT_TRUE(archive) << archive.error().cause;
  ASSERT_EQ(archive->documents.size(), 2u);
  EXPECT_EQ(archive->documents[0].id, "older");
  EXPECT_EQ(archive->documents[0].current_version, 3);
  EXPECT_EQ(archive->documents[0].content.markdown, "v3");
  std::vector<std::string> versions;
  // Joined as "older@1", the versions show both levels of the order in one list: by document
  // first, then by version number.
  for (const auto& version : archive->versions) versions.push_back(version.document_id + "@" + std::to_string(version.version));
  EXPECT_EQ(versions, (std::vector<std::string>{"older@1", "older@2", "older@3", "newer@1"}));
  ASSERT_EQ(archive->canvases.size(), 2u);
  EXPECT_EQ(archive->canvases[0].id, "b");
  EXPECT_EQ(archive->canvases[1].revision, 2);
  ASSERT_EQ(archive->contexts.size(), 1u);
  EXPECT_EQ(archive->contexts[0].id, "ctx");
  ASSERT_EQ(archive->runs.size(), 1u);
  EXPECT_EQ(archive->runs[0].status, records::RunStatus::running);
  EXPECT_EQ(archive->runs[0].answer, "partial");
  ASSERT_EQ(archive->canvas_proposals.size(), 1u);
  EXPECT_EQ(archive->canvas_proposals[0].canvas_id, "a");
  ASSERT_EQ(archive->assets.size(), 1u);
  EXPECT_TRUE(archive->assets[0].temporary);
  EXPECT_EQ(archive->assets[0].data_base64, "iVBO");
  ASSERT_EQ(archive->projects.size(), 1u);
  ASSERT_EQ(archive->project_entries.size(), 1u);
  EXPECT_EQ(archive->project_entries[0].path, "dir");
  // fill stores no relations, anchors or document proposals, so these lists stay empty in a filled
  // workspace as well.
  EXPECT_TRUE(archive->relations.empty());
  EXPECT_TRUE(archive->anchors.empty());
  EXPECT_TRUE(archive->proposals.empty());
}

TEST_F(WorkspaceSnapshot, AnyUnreadableRowFailsTheWholeSnapshot) {
  // One statement that damages or adds a row, and the status the load must then give.
  struct Case {
    const char* sql;
    int status;
  };
  const Case kCases[] = {
      {"UPDATE contexts SET payload='{' WHERE id='ctx'", 500},
      {"UPDATE canvas_proposals SET payload='{\"id\":\"cp\"}'", 500},
      {"UPDATE assets SET data='text'", 500},
      {"UPDATE runs SET status='paused'", 500},
      {"INSERT INTO relations VALUES ('r','w','s','t','k','l',1,0,"
       "'{\"status\":\"verified\",\"conditions\":\"\",\"counterexamples\":\"\",\"sources\":[],\"reviews\":"
       "[{\"claim_revision\":1,\"status\":\"verified\",\"evidence\":[{\"document_id\":\"gone\",\"version\":1,"
       "\"role\":\"support\",\"note\":\"\"}],\"reason\":\"\",\"confirmed_at\":\"\",\"confirmed_by\":\"\"}]}',"
       "'t',NULL,NULL)",
       404},
  };
  // Unreadable values give 500. The last case has well-formed JSON, but its review cites version 1
  // of a document "gone" that does not exist, and that gives 404.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    // The cases share one database, and fill inserts fixed ids that would collide on a second run.
    // Rows that refer to others are deleted before the rows they refer to; workspace "w" stays,
    // because SetUp creates it once per test.
    sql("DELETE FROM project_entries; DELETE FROM projects; DELETE FROM canvas_proposals; DELETE FROM proposals;"
        "DELETE FROM runs; DELETE FROM assets; DELETE FROM contexts; DELETE FROM relations; DELETE FROM canvases;"
        "DELETE FROM document_versions; DELETE FROM documents; DELETE FROM workspaces WHERE id='other'");
    fill();
    sql(c.sql);
    auto archive = load();
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().status, c.status);
  }
}

TEST_F(WorkspaceSnapshot, AnUnknownWorkspaceIsNotFound) {
  auto archive = load("nothing");
  ASSERT_FALSE(archive);
  testing::expect_not_found(archive.error());
}

}  // namespace
}  // namespace qw::db
