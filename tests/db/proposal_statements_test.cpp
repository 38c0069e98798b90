/*
 * Follows a proposal from its insert through a status update, and checks that damaged rows are
 * refused on reading. Each test starts with the document, anchor and run that the proposal refers
 * to already stored. Raw SQL shows what was written, and get reads the same row back as a record.
 */
#include "db/proposal_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace qw::db {
namespace {

using records::Proposal;
using records::ProposalStatus;

class ProposalStatements : public testing::StoreTest {
 protected:
  // The base SetUp has to come first, since sql needs the store it prepares. The rows then go in
  // with parents before children: the anchor needs the document version, and the run needs its
  // context.
  void SetUp() override {
    StoreTest::SetUp();
    sql("INSERT INTO documents VALUES ('d','w','t','note',1,'{}','t','t');"
        "INSERT INTO document_versions VALUES ('d',1,'t','{}','t','create');"
        "INSERT INTO anchors VALUES ('a','w','d',1,'b','q',0,'','',NULL,'t');"
        "INSERT INTO contexts VALUES ('c','w','{}','t');"
        "INSERT INTO runs (id,workspace_id,context_id,model,status,answer,created_at,updated_at) "
        "VALUES ('r','w','c','m','succeeded','','t','t')");
  }
  std::expected<Proposal, StorageError> get() {
    return run([](Connection& c) { return get_proposal(c, "p"); });
  }
};

TEST_F(ProposalStatements, InsertStatusUpdateAndReadBack) {
  Proposal proposal{"p", "w", "r", "a", "新文本", ProposalStatus::pending, std::nullopt, std::nullopt, "t"};
  ASSERT_TRUE(run([&proposal](Connection& c) { return insert_proposal(c, proposal); }));
  // quote() writes a missing value as NULL and a text as a quoted string, so a stored text "NULL"
  // could not pass for a real one.
  EXPECT_EQ(rows("SELECT status,quote(applied_version),quote(previous_version) FROM proposals"),
            std::vector<std::string>{"pending|NULL|NULL"});
  auto read_back = get();
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, proposal);

  proposal.status = ProposalStatus::applied;
  proposal.applied_version = 3;
  proposal.previous_version = 2;
  // This change is there to be ignored: the update writes the status and the two versions, and the
  // read below still finds the original text.
  proposal.replacement = "not written";
  ASSERT_TRUE(run([&proposal](Connection& c) { return update_proposal_status(c, proposal); }));
  auto applied = get();
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->status, ProposalStatus::applied);
  EXPECT_EQ(applied->applied_version, 3);
  EXPECT_EQ(applied->previous_version, 2);
  EXPECT_EQ(applied->replacement, "新文本");

  auto missing = run([](Connection& c) { return get_proposal(c, "nothing"); });
  ASSERT_FALSE(missing);
  testing::expect_not_found(missing.error());
  // Raw SQL puts in values that the record type cannot express. Status text is matched exactly,
  // including case, and a version that holds text is an error and is not read as 0.
  for (const char* corruption : {"status='Applied'", "status='open'", "applied_version='x'"}) {
    SCOPED_TRACE(corruption);
    sql(std::string("UPDATE proposals SET ") + corruption);
    auto broken = get();
    ASSERT_FALSE(broken);
    testing::expect_internal(broken.error());
  }
}

}  // namespace
}  // namespace qw::db
