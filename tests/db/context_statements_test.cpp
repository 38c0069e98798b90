/*
 * Stores a context as one JSON payload beside the few columns copied out of it, and reads it back
 * from that payload. A context with a number that JSON cannot write is refused and leaves no row.
 * The closing loop overwrites the payload with values that do not describe a context and expects
 * each read to fail as internal.
 */
#include "db/context_statements.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace qw::db {
namespace {

using ContextStatements = testing::StoreTest;

TEST_F(ContextStatements, ContextsAreStoredAsTheirPayload) {
  records::Context context;
  context.id = "c";
  context.workspace_id = "w";
  context.mode = records::ContextMode::rewrite;
  context.question = "问题";
  context.messages = {{"user", "text"}};
  context.character_count = 4;
  context.origin = records::RunOrigin{"canvas", {"x"}, std::nullopt};
  context.created_at = "2025-01-01T00:00:00.000Z";
  ASSERT_TRUE(run([&context](Connection& c) { return insert_context(c, context); }));
  // json() gives the minified form of its argument, so the 1 means that the payload is valid JSON
  // and was stored without extra spaces.
  EXPECT_EQ(rows("SELECT id,workspace_id,created_at,payload=json(payload) FROM contexts"),
            std::vector<std::string>{"c|w|2025-01-01T00:00:00.000Z|1"});
  auto read_back = run([](Connection& c) { return get_context(c, "c"); });
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, context);

  records::Context unstorable = context;
  unstorable.id = "nan";
  // The infinity sits in an optional part of the origin, so the check for numbers has to reach
  // nested values as well.
  unstorable.origin->write_region = records::Bounds{0, 0, std::numeric_limits<double>::infinity(), 1};
  auto refused = run([&unstorable](Connection& c) { return insert_context(c, unstorable); });
  ASSERT_FALSE(refused);
  testing::expect_internal(refused.error());
  EXPECT_EQ(rows("SELECT id FROM contexts"), std::vector<std::string>{"c"});

  auto missing = run([](Connection& c) { return get_context(c, "nothing"); });
  ASSERT_FALSE(missing);
  testing::expect_not_found(missing.error());

  // An empty object, a JSON null, a blob instead of text, and an id of the wrong type: being valid
  // JSON is not enough, the fields must be there with their types.
  for (const char* payload : {"'{}'", "'null'", "x'7b7d'", "'{\"id\":1}'"}) {
    SCOPED_TRACE(payload);
    sql(std::string("UPDATE contexts SET payload=") + payload);
    auto broken = run([](Connection& c) { return get_context(c, "c"); });
    ASSERT_FALSE(broken);
    testing::expect_internal(broken.error());
  }
}

}  // namespace
}  // namespace qw::db
