/*
 * Runs canvases through insert, get, list and update, and looks at the rows with SQL. An update
 * does more than write the row: it raises the revision, stamps a new time on the canvas and its
 * workspace, and writes the new values back into the caller's object. The remaining tests pin down
 * what is refused before anything is written and which stored values cannot be read.
 */
#include "db/canvas_statements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace qw::db {
namespace {

using records::Canvas;

class CanvasStatements : public testing::StoreTest {
 protected:
  // Objects stay empty and the editor state stays absent unless a test sets them.
  static Canvas canvas(std::string id, std::string updated_at) {
    Canvas c;
    c.id = std::move(id);
    c.workspace_id = "w";
    c.name = "canvas";
    c.revision = 1;
    c.updated_at = std::move(updated_at);
    return c;
  }
  std::expected<void, StorageError> insert(const Canvas& c) {
    return run([&c](Connection& connection) { return insert_canvas(connection, c); });
  }
  // The canvas is not const, because update_canvas changes its revision and updated_at.
  std::expected<void, StorageError> update(Canvas& c) {
    return run([&c](Connection& connection) { return update_canvas(connection, c); });
  }
  std::vector<std::string> listed_ids() {
    auto listed = run([](Connection& c) { return list_canvases(c, "w"); });
    EXPECT_TRUE(listed) << listed.error().cause;
    std::vector<std::string> ids;
    for (const Canvas& c : *listed) ids.push_back(c.id);
    return ids;
  }
};

TEST_F(CanvasStatements, RoundTripAndTheUpdateMovesTheCanvasLast) {
  Canvas with_state = canvas("a", "2025-01-01T00:00:00.000Z");
  with_state.objects = {{"o1", "d", 1.5, 2, 3, 4}};
  // The keys are given as z, format and stored as format, z: the JSON text is sorted, so it does
  // not depend on the order in which the object was built.
  with_state.editor_state = json::Object{{"z", json::Value(1)}, {"format", json::Value("blocksuite-yjs-v1")}};
  for (const Canvas& c : {with_state, canvas("b", "2025-01-02T00:00:00.000Z")}) ASSERT_TRUE(insert(c));
  // quote tells an absent editor state, the bare word NULL, from a stored text, which appears in
  // quotes.
  EXPECT_EQ(rows("SELECT id,objects,quote(editor_state) FROM canvases ORDER BY id"),
            (std::vector<std::string>{
                R"(a|[{"id":"o1","document_id":"d","x":1.5,"y":2.0,"width":3.0,"height":4.0}]|'{"format":"blocksuite-yjs-v1","z":1}')",
                "b|[]|NULL"}));
  auto read_back = run([](Connection& c) { return get_canvas(c, "a"); });
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, with_state);
  auto bare = run([](Connection& c) { return get_canvas(c, "b"); });
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->editor_state);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"a", "b"}));

  Canvas changed = *read_back;
  changed.name = "renamed";
  changed.editor_state.reset();
  // The update stamps the current time, which is later than b's of 2025-01-02, so a moves from the
  // front of the list to its end.
  ASSERT_TRUE(update(changed));
  EXPECT_EQ(changed.revision, 2);
  // The time is not known beforehand, so SQL compares the stored one with the time written back
  // into changed; the last column is 1 when they agree.
  EXPECT_EQ(rows("SELECT name,revision,quote(editor_state),updated_at='" + changed.updated_at +
                 "' FROM canvases WHERE id='a'"),
            std::vector<std::string>{"renamed|2|NULL|1"});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"b", "a"}));

  auto missing = run([](Connection& c) { return get_canvas(c, "nothing"); });
  ASSERT_FALSE(missing);
  testing::expect_not_found(missing.error());
}

TEST_F(CanvasStatements, NumbersThatCannotBeStoredAreRefusedBeforeWriting) {
  Canvas bad_object = canvas("a", "t");
  // JSON has no way to write NaN or infinity, so a canvas holding one is refused as a whole.
  bad_object.objects = {{"o1", "d", std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}};
  // Deep inside the editor state: written as null, it would come back as something else.
  Canvas bad_state = canvas("b", "t");
  bad_state.editor_state =
      json::Object{{"blocks", json::Array{json::Object{{"x", json::Value(std::numeric_limits<double>::infinity())}}}}};
  for (const Canvas& broken : {bad_object, bad_state}) {
    SCOPED_TRACE(broken.id);
    auto inserted = insert(broken);
    ASSERT_FALSE(inserted);
    testing::expect_internal(inserted.error());
  }
  EXPECT_TRUE(rows("SELECT id FROM canvases").empty());
}

TEST_F(CanvasStatements, UpdatingAMissingCanvasStillTouchesTheWorkspace) {
  Canvas ghost = canvas("ghost", "t");
  // No row matches, yet the update succeeds and raises the revision from 1 to 2. Success therefore
  // does not prove that the canvas exists.
  ASSERT_TRUE(update(ghost));
  EXPECT_EQ(ghost.revision, 2);
  EXPECT_TRUE(rows("SELECT id FROM canvases").empty());
  // The workspace started at exactly this time, so a later one shows that the update touched it.
  EXPECT_EQ(rows("SELECT updated_at>'2025-01-01T00:00:00.000Z' FROM workspaces"), std::vector<std::string>{"1"});
}

TEST_F(CanvasStatements, ARevisionAtTheTopOfTheRangeFailsWithoutWriting) {
  Canvas top = canvas("a", "t");
  // One more than this value does not fit in 64 signed bits, so the update has no next revision to
  // give.
  top.revision = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(insert(top));
  Canvas changed = top;
  changed.name = "changed";
  auto updated = update(changed);
  ASSERT_FALSE(updated);
  testing::expect_internal(updated.error());
  // A failed update leaves the caller's revision as it was, and the checks below find the row and
  // the workspace's time unchanged.
  EXPECT_EQ(changed.revision, top.revision);
  EXPECT_EQ(rows("SELECT name,revision FROM canvases"), std::vector<std::string>{"canvas|9223372036854775807"});
  EXPECT_EQ(rows("SELECT updated_at FROM workspaces"), std::vector<std::string>{"2025-01-01T00:00:00.000Z"});
}

TEST_F(CanvasStatements, StoredNullEditorStateIsAPresentValueAndBadColumnsFail) {
  sql("INSERT INTO canvases VALUES ('a','w','n',1,'[]','null','t')");
  auto null_state = run([](Connection& c) { return get_canvas(c, "a"); });
  ASSERT_TRUE(null_state) << null_state.error().cause;
  // The text 'null' is a JSON value, so the optional is filled and holds null. An SQL NULL reads
  // back as an empty optional instead, and the two must stay apart.
  ASSERT_TRUE(null_state->editor_state);
  EXPECT_TRUE(null_state->editor_state->is_null());
  // In turn: objects that are no array, an object without its other fields, JSON that breaks off,
  // and text in an integer column.
  for (const char* corruption : {"objects='{}'", "objects='[{\"id\":\"o\"}]'", "editor_state='{'", "revision='x'"}) {
    SCOPED_TRACE(corruption);
    sql("DELETE FROM canvases; INSERT INTO canvases VALUES ('a','w','n',1,'[]',NULL,'t');"
        "UPDATE canvases SET " + std::string(corruption));
    // Read through the list on purpose: one row that cannot be read fails the whole list instead
    // of being left out.
    auto broken = run([](Connection& c) { return list_canvases(c, "w"); });
    ASSERT_FALSE(broken);
    testing::expect_internal(broken.error());
  }
}

}  // namespace
}  // namespace qw::db
