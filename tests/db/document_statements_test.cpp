/*
 * Runs the document statements against a real store and checks the records they return as well as
 * the raw rows they leave. A write goes through a body handed to run. Where several statements
 * belong together, the body opens a Transaction and commits after the last one, so an early return
 * leaves nothing behind. Results are then read back through the statement functions, or with plain
 * SQL through rows, which joins the columns of a row with "|". Tests that need data the statements
 * would refuse put it in place with sql.
 */
#include "db/document_statements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db/query.h"
#include "db/storage_api_error.h"
#include "db/store_fixture.h"
#include "db/transaction.h"
#include "json/convert.h"
#include "json/writer.h"

namespace qw::db {
namespace {

using records::Content;
using records::Document;
using records::DocumentKind;
using records::TextBlock;
using testing::expect_internal;
using testing::expect_invalid_input;
using testing::expect_not_found;

// Sets the blocks alone. The other parts keep their defaults, which are stored as null: the insert
// test pins "markdown":null and "editor_state":null.
Content content_of(std::vector<TextBlock> blocks) {
  Content content;
  content.blocks = std::move(blocks);
  return content;
}

class DocumentStatements : public testing::StoreTest {
 protected:
  // A stored document "d" of workspace "w" at version 1, committed.
  Document stored(std::string title = "first") {
    // The metadata keys go in as b, a on purpose: the stored text has them as {"a":2,"b":1}, so
    // the insert test also pins the key order of the JSON that is written.
    Document document = new_document("w", std::move(title), DocumentKind::note, content_of({{"b1", "one", {}}}),
                                     json::Object{{"b", json::Value(1)}, {"a", json::Value(2)}});
    // A fixed id lets raw SQL and later reads name the row. It has to be set before the insert,
    // which writes it into both the document row and the version row.
    document.id = "d";
    auto body = [&document](Connection& c) -> std::expected<void, StorageError> {
      auto tx = Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      // Returning here skips the commit. The transaction ends with tx, and whatever the insert had
      // already written is undone.
      if (auto inserted = insert_document(c, document, "create"); !inserted) return inserted;
      return tx->commit();
    };
    auto inserted = run(body);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot stand
    // in a function that returns a Document.
    EXPECT_TRUE(inserted) << inserted.error().cause;
    return document;
  }

  // `expected` is the version the caller believes is current. The document is taken by reference
  // because a successful save also updates the record: its current_version and updated_at then
  // match the stored row, so a test can save again or compare it with a read straight away.
  std::expected<void, StorageError> save(Document& document, std::int64_t expected) {
    auto body = [&](Connection& c) -> std::expected<void, StorageError> {
      auto tx = Transaction::begin(c);
      if (!tx) return std::unexpected(tx.error());
      if (auto saved = save_document_version(c, document, expected, "edit"); !saved) return saved;
      return tx->commit();
    };
    return run(body);
  }

  std::expected<Document, StorageError> read(const char* id = "d") {
    return run([id](Connection& c) { return get_document(c, id); });
  }
};

// One insert has three effects, checked in turn: the document row, its version 1 row and a newer
// updated_at on the workspace.
TEST_F(DocumentStatements, InsertWritesTheRowItsFirstVersionAndTouchesTheWorkspace) {
  Document document = stored();
  EXPECT_EQ(document.created_at, document.updated_at);
  // The times come from the clock, so SQL compares them and returns 1 for equal. The rest of the
  // row can then be matched as fixed text.
  EXPECT_EQ(rows("SELECT id,workspace_id,title,kind,current_version,metadata,created_at=updated_at FROM documents"),
            std::vector<std::string>{"d|w|first|note|1|{\"a\":2,\"b\":1}|1"});
  // The document's own updated_at is spliced into the query. The closing 1 means that the version
  // row carries exactly the same time as the document.
  EXPECT_EQ(rows("SELECT version,title,content,reason,created_at='" + document.updated_at + "' FROM document_versions"),
            std::vector<std::string>{"1|first|{\"blocks\":[{\"id\":\"b1\",\"text\":\"one\",\"page\":null}],"
                                     "\"markdown\":null,\"editor_state\":null}|create|1"});
  // The fixture's workspace starts at 2025-01-01T00:00:00.000Z. Timestamps of this fixed width
  // sort as text in time order, so a plain > is enough to show that it moved.
  EXPECT_EQ(rows("SELECT updated_at>'2025-01-01T00:00:00.000Z' FROM workspaces"), std::vector<std::string>{"1"});
  auto read_back = read();
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, document);
}

TEST_F(DocumentStatements, SaveMovesTheVersionAndAStaleVersionConflicts) {
  Document document = stored();
  // Each pass saves on top of the one before: expected 1 writes "v2" as version 2, and expected 2
  // writes "v3" as version 3. The rename below then starts from 3 and ends at 4.
  for (std::int64_t expected : {1, 2}) {
    document.content = content_of({{"b1", "v" + std::to_string(expected + 1), {}}});
    ASSERT_TRUE(save(document, expected));
  }
  document.title = "renamed";
  ASSERT_TRUE(save(document, 3));
  EXPECT_EQ(document.current_version, 4);
  auto read_back = read();
  ASSERT_TRUE(read_back);
  EXPECT_EQ(*read_back, document);
  // A version row keeps the title it was saved with. The rename shows in row 4 alone, and rows 1
  // to 3 still say "first".
  EXPECT_EQ(rows("SELECT version,title,reason FROM document_versions ORDER BY version"),
            (std::vector<std::string>{"1|first|create", "2|first|edit", "3|first|edit", "4|renamed|edit"}));
  // Saves within one millisecond share a timestamp, so only the last version's is pinned.
  EXPECT_EQ(rows("SELECT created_at FROM document_versions WHERE version=4"),
            std::vector<std::string>{document.updated_at});

  // The copy holds version 4, but it is submitted as an edit of version 3, as a client would that
  // had not seen the last save.
  Document stale = *read_back;
  stale.title = "lost";
  auto conflict = save(stale, 3);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().status, 409);
  EXPECT_EQ(conflict.error().code, "version_conflict");
  EXPECT_EQ(conflict.error().message, "内容已更新，请读取当前版本后提交");
  EXPECT_EQ(conflict.error().current_version, 4);
  // The current version has to survive the conversion to an API error, because a client needs the
  // number 4 to know which version to fetch before it submits again.
  const error::ApiError answer = api_error_from_sqlite(conflict.error());
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(json::to_json_text(answer.details), R"({"current_version":4})");
  // A refused save must not advance the caller's record: it stays at 4 and does not become 5.
  EXPECT_EQ(stale.current_version, 4);
  EXPECT_EQ(rows("SELECT title,current_version FROM documents"), std::vector<std::string>{"renamed|4"});
}

TEST_F(DocumentStatements, SavingAMissingDocumentIsNotFound) {
  // This record is never inserted, so there is no stored version to compare with 1. The answer has
  // to be "not found" and not a version conflict.
  Document ghost = new_document("w", "ghost", DocumentKind::document, {}, nullptr);
  auto saved = save(ghost, 1);
  ASSERT_FALSE(saved);
  expect_not_found(saved.error());
}

TEST_F(DocumentStatements, AVersionAtTheTopOfTheRangeFailsWithoutWriting) {
  Document document = stored();
  // The largest value a version can hold, 9223372036854775807. The version after it cannot be
  // represented, so a save on top of it has to fail instead of wrapping around.
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  // One save from version 3 to the top shows a client's huge expected version is just stale.
  auto stale = save(document, kTop);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().status, 409);
  EXPECT_EQ(stale.error().current_version, 1);

  // Both rows move to the top together, so the document and its version row still agree. The next
  // save then passes the stale check, since expected equals current, and reaches the step to the
  // next number.
  sql("UPDATE document_versions SET version=" + std::to_string(kTop) + "; UPDATE documents SET current_version=" +
      std::to_string(kTop));
  document.title = "overflow";
  auto overflow = save(document, kTop);
  ASSERT_FALSE(overflow);
  // The expected version was right, so this is not a conflict the client could resolve; it is
  // reported as an internal failure.
  expect_internal(overflow.error());
  EXPECT_EQ(rows("SELECT title,current_version FROM documents"),
            std::vector<std::string>{"first|" + std::to_string(kTop)});
  // Still one version row: the failed save added no history and, as the check above shows, left
  // the title alone.
  EXPECT_EQ(rows("SELECT count(*) FROM document_versions"), std::vector<std::string>{"1"});
}

TEST_F(DocumentStatements, AFailedStatementRollsBackTheWholeTransaction) {
  Document document = new_document("w", "t", DocumentKind::note, {}, nullptr);
  document.id = "d";
  auto body = [&document](Connection& c) -> std::expected<void, StorageError> {
    auto tx = Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    if (auto inserted = insert_document(c, document, "create"); !inserted) return inserted;
    // The insert made version 1, so an expected version of 1 matches and this save writes version
    // 2.
    if (auto saved = save_document_version(c, document, 1, "edit"); !saved) return saved;
    // The version row already exists: the third write fails after two succeeded.
    records::DocumentVersion again{"d", 2, "t", {}, "t", "again"};
    // The save above has just taken ("d", 2). This insert collides with it and returns before the
    // commit, which has to undo the insert and the save as well.
    if (auto inserted = insert_document_version(c, again); !inserted) return inserted;
    return tx->commit();
  };
  auto result = run(body);
  ASSERT_FALSE(result);
  expect_internal(result.error());
  // Each table that the successful statements touched is checked. The workspace counts too: its
  // updated_at must be back at the fixture's value, although the insert had moved it.
  EXPECT_TRUE(rows("SELECT id FROM documents").empty());
  EXPECT_TRUE(rows("SELECT document_id FROM document_versions").empty());
  EXPECT_EQ(rows("SELECT updated_at FROM workspaces"), std::vector<std::string>{"2025-01-01T00:00:00.000Z"});
}

TEST_F(DocumentStatements, TextBlocksAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<TextBlock> blocks;
    const char* message;  // nullptr: accepted
  };
  const std::string kIds = "文本块需要互不重复的非空标识";
  const std::string kPage = "PDF 页码从 1 开始";
  // Blocks are checked in order and the first one at fault decides the message. In the fifth case
  // block 1 has page 0, so the page message wins over the empty id in block 2. In the last case
  // block 2 has page 0, which is found before block 3 repeats "a". An identifier of one space
  // counts as non-empty, an empty list is accepted, and so is page 1, the lowest allowed.
  const Case kCases[] = {
      {{}, nullptr},
      {{{" ", "a", {}}, {"b", "b", 1u}}, nullptr},
      {{{"", "a", {}}}, kIds.c_str()},
      {{{"a", "x", {}}, {"a", "y", {}}}, kIds.c_str()},
      {{{"a", "x", 0u}, {"", "y", {}}}, kPage.c_str()},
      {{{"a", "x", {}}, {"b", "y", 0u}, {"a", "z", {}}}, kPage.c_str()},
  };
  for (const Case& c : kCases) {
    auto checked = check_text_blocks(content_of(c.blocks));
    if (c.message == nullptr) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      expect_invalid_input(checked.error(), c.message);
    }
  }
  Document document = new_document("w", "t", DocumentKind::note, content_of({{"a", "x", {}}, {"a", "y", {}}}), {});
  // No Transaction is opened here, so no rollback could tidy up after a partial write. The empty
  // table below therefore shows that the check comes before the first write.
  auto inserted = run([&document](Connection& c) { return insert_document(c, document, "create"); });
  ASSERT_FALSE(inserted);
  expect_invalid_input(inserted.error(), kIds);
  EXPECT_TRUE(rows("SELECT id FROM documents").empty());
}

TEST_F(DocumentStatements, ReadsOfVersionsAndWorkspaces) {
  Document document = stored();
  // Nothing in the document has changed, yet the save still creates version 2.
  ASSERT_TRUE(save(document, 1));
  auto versions = run([](Connection& c) { return list_document_versions(c, "d"); });
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0].version, 1);
  EXPECT_EQ((*versions)[1].version, 2);
  // Listing the versions of an unknown document gives an empty list, while asking for one version
  // that does not exist, such as 3 below, is "not found".
  auto none = run([](Connection& c) { return list_document_versions(c, "nothing"); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto missing = run([](Connection& c) { return get_document_version(c, "d", 3); });
  ASSERT_FALSE(missing);
  expect_not_found(missing.error());
  auto second = run([](Connection& c) { return get_document_version(c, "d", 2); });
  ASSERT_TRUE(second);
  EXPECT_EQ(second->reason, "edit");

  // A document that exists in another workspace is a bad request, and an id that exists nowhere is
  // "not found". The two calls keep these answers apart.
  auto other = run([](Connection& c) { return get_document_in_workspace(c, "d", "elsewhere"); });
  ASSERT_FALSE(other);
  expect_invalid_input(other.error(), "文稿属于其他工作区");
  auto gone = run([](Connection& c) { return get_document_in_workspace(c, "nothing", "w"); });
  ASSERT_FALSE(gone);
  expect_not_found(gone.error());
}

TEST_F(DocumentStatements, ListsOrderByCreationThenId) {
  // The rows go in as c, b, a so that insertion order cannot pass for the right one. b and c share
  // a creation time, so the id decides between them; a was created a day later and comes last
  // despite its smaller id. The versions follow the documents they refer to, and their contents
  // '{}' and '[]' must read without an error.
  sql("INSERT INTO documents VALUES ('c','w','t','note',1,'null','2025-01-02T00:00:00.000Z','x');"
      "INSERT INTO documents VALUES ('b','w','t','pdf',1,'[]','2025-01-02T00:00:00.000Z','x');"
      "INSERT INTO documents VALUES ('a','w','t','image',1,'{}','2025-01-03T00:00:00.000Z','x');"
      "INSERT INTO document_versions VALUES ('a',1,'t','{}','x','create'),('b',1,'t','[]','x','create'),"
      "('c',1,'t','{\"blocks\":[]}','x','create')");
  auto documents = run([](Connection& c) { return list_documents(c, "w"); });
  ASSERT_TRUE(documents) << documents.error().cause;
  std::vector<std::string> ids;
  for (const Document& document : *documents) ids.push_back(document.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
  // Index 1 is "c". Its metadata is the JSON text null, which reads as a JSON null value and not
  // as a failure.
  EXPECT_EQ((*documents)[1].metadata, json::Value(nullptr));
}

// The SQL that stores `text` (any bytes) as TEXT in `column` of `table`.
std::string store_bytes(std::string_view table, std::string_view column, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The byte must be unsigned: where plain char is signed, 0xFF would be negative and the shift
  // would give an index outside kDigits. As it stands, 0xC0 gives "c" and then "0".
  for (unsigned char byte : text) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  // A hex literal carries quotes and invalid bytes without any escaping. The CAST keeps the bytes
  // but makes the value TEXT, because a blob in these columns is refused on reading.
  return "UPDATE " + std::string(table) + " SET " + std::string(column) + "=CAST(x'" + hex + "' AS TEXT)";
}

// Every column of the document join read strictly: a stored value of the wrong form fails the
// read of that document and of every list that holds it.
TEST_F(DocumentStatements, UnreadableColumnsAreInternalFailures) {
  // The kinds cover an unknown name and a known one in the wrong case. The x'' values are blobs in
  // columns that are read as text. '{} {}' is a complete JSON value with a second one after it, so
  // a reader that stopped after the first would miss it.
  const std::string kCorruptions[] = {
      "UPDATE documents SET kind='memo'",
      "UPDATE documents SET kind='Note'",
      "UPDATE documents SET metadata='{'",
      "UPDATE documents SET metadata=x'7b7d'",
      "UPDATE documents SET title=x'6869'",
      "UPDATE document_versions SET content='{\"blocks\":7}'",
      "UPDATE document_versions SET content='{} {}'",
      "UPDATE document_versions SET content=x'7b7d'",
  };
  for (const std::string& corruption : kCorruptions) {
    SCOPED_TRACE(corruption);
    // Versions go first: they refer to documents, and with foreign keys enforced a document that
    // still has versions cannot be deleted. Starting afresh keeps one corruption from hiding the
    // next.
    sql("DELETE FROM document_versions; DELETE FROM documents");
    stored();
    sql(corruption);
    auto one = read();
    ASSERT_FALSE(one);
    expect_internal(one.error());
    auto all = run([](Connection& c) { return list_documents(c, "w"); });
    ASSERT_FALSE(all);
    expect_internal(all.error());
  }
}

// Text that an earlier build stored without checking its UTF-8 reads with U+FFFD, in the document
// and in every list that holds it: in a string of a short or a long column (the JSON reader is
// handed the repaired text), and inside a value the record skips.
TEST_F(DocumentStatements, TextsThatAreNotUtf8ReadRepaired) {
  const std::string kLong(70, 'a');
  struct Case {
    std::string corruption;
    std::string shown;  // a piece of the document as JSON
  };
  // The number of U+FFFD follows the form of the damage. FF gives one. C0 AF gives two, since C0
  // can never start a character. E4 B8 is the start of a three-byte character cut short and gives
  // one for both bytes. The bytes ED A0 80 sit in a member the record doesn't know, so they must
  // neither fail the read nor show up. The byte escapes stand in ordinary literals beside the raw
  // ones, because a raw literal would keep them as typed.
  const Case cases[] = {
      {store_bytes("document_versions", "content", R"({"blocks":[{"id":"b","text":")" + kLong + "\xFF\"}]}"),
       R"("text":")" + kLong + "\uFFFD\""},
      {store_bytes("document_versions", "content", R"({"blocks":[{"id":"b","text":")" "\xC0\xAF" R"("}]})"),
       "\"text\":\"\uFFFD\uFFFD\""},
      {store_bytes("document_versions", "content", R"({"unknown":")" + kLong + "\xED\xA0\x80\",\"blocks\":[]}"),
       R"("content":{"blocks":[],)"},
      {store_bytes("documents", "metadata", R"({"note":")" + kLong + "\xE4\xB8\"}"),
       R"("metadata":{"note":")" + kLong + "\uFFFD\"}"},
      {store_bytes("documents", "title", "\xFF"), "\"title\":\"\uFFFD\""},
  };
  for (const Case& corrupted : cases) {
    SCOPED_TRACE(corrupted.corruption);
    sql("DELETE FROM document_versions; DELETE FROM documents");
    stored();
    sql(corrupted.corruption);
    auto one = read();
    ASSERT_TRUE(one) << one.error().cause;
    // Only a piece is searched for, because the full JSON also holds timestamps that change from
    // run to run.
    EXPECT_NE(json::to_json_text(json::to_json_value(*one)).find(corrupted.shown), std::string::npos)
        << json::to_json_text(json::to_json_value(*one));
    auto all = run([](Connection& c) { return list_documents(c, "w"); });
    ASSERT_TRUE(all) << all.error().cause;
    ASSERT_EQ(all->size(), 1u);
    // The list must repair the text exactly as the single read does, so the two records are
    // compared whole.
    EXPECT_EQ((*all)[0], *one);
  }
}

}  // namespace
}  // namespace qw::db
