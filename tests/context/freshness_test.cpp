/*
 * Compares a context's stored baseline of document versions and canvas revisions with the current
 * rows. SetUp stores rows that match the baseline; tests then alter either side and look at the
 * report as JSON text and at ensure_context_fresh, which turns a report that is not fresh into a
 * 409 error.
 */
#include "context/freshness.h"

#include <gtest/gtest.h>

#include <string>

#include "context_store_fixture.h"
#include "json/convert.h"

namespace qw::context {
namespace {

using testing::expect_error;
using testing::expect_not_found;

class ContextFreshness : public testing::ContextStoreTest {
 protected:
  void SetUp() override {
    ContextStoreTest::SetUp();
    first_ = add_document("w", "A", "a");
    second_ = add_document("v", "B", "b");  // a baseline document of another workspace is still read
    add_canvas("cv", "w", 4);
    add_canvas("cx", "v", 9);
    context_.id = "c";
    // The numbers match the rows just stored: documents start at version 1, and the canvases were
    // added at 4 and 9.
    context_.freshness = records::Freshness{{{first_, 1}, {second_, 1}}, {{"cv", 4}, {"cx", 9}}};
  }

  // Gives the report as text so one comparison covers each member; on failure it records the error
  // and gives an empty string, which no expected text equals.
  std::string report() {
    auto computed = locked([&](db::Connection& c) { return compute_context_freshness(c, context_); });
    EXPECT_TRUE(computed) << computed.error().message;
    return computed ? json::to_json_text(*computed) : "";
  }
  std::expected<void, error::ApiError> ensure() {
    return locked([&](db::Connection& c) { return ensure_context_fresh(c, context_); });
  }

  std::string first_, second_;
  records::Context context_;
};

TEST_F(ContextFreshness, UnchangedBaselineIsFresh) {
  EXPECT_EQ(report(), R"({"changes":[],"context_id":"c","fresh":true,"tracked":true})");
  EXPECT_TRUE(ensure());
  // An empty baseline still counts as tracked; it simply has nothing that could have changed.
  context_.freshness = records::Freshness{};
  EXPECT_EQ(report(), R"({"changes":[],"context_id":"c","fresh":true,"tracked":true})");
  // Without a baseline nothing can be compared, so the report says untracked but fresh, and ensure
  // lets the context pass.
  context_.freshness.reset();
  EXPECT_EQ(report(), R"({"changes":[],"context_id":"c","fresh":true,"tracked":false})");
  EXPECT_TRUE(ensure());
}

TEST_F(ContextFreshness, DocumentChangesComeBeforeCanvasChanges) {
  sql("UPDATE canvases SET revision=5 WHERE id='cv'");
  // The two documents differ in opposite directions: this one is now 3 against an expected 1,
  // while the other is 1 against an expected 2.
  sql("UPDATE documents SET current_version=3 WHERE id='" + second_ + "'");
  // A lower version is a change as well.
  context_.freshness->documents[first_] = 2;
  std::string first_entry = R"({"current_version":1,"expected_version":2,"id":")" + first_ + R"(","type":"document"})";
  std::string second_entry =
      R"({"current_version":3,"expected_version":1,"id":")" + second_ + R"(","type":"document"})";
  // Ids are generated at run time, so the expected text must follow whichever order they sort in.
  std::string documents = first_ < second_ ? first_entry + "," + second_entry : second_entry + "," + first_entry;
  std::string want = R"({"changes":[)" + documents +
                     R"(,{"current_revision":5,"expected_revision":4,"id":"cv","type":"canvas"}],"context_id":"c",)"
                     R"("fresh":false,"tracked":true})";
  EXPECT_EQ(report(), want);

  auto stale = ensure();
  ASSERT_FALSE(stale);
  expect_error(stale.error(), 409, "stale_context", "所选材料在预览后已有更新，请保存当前编辑并重新预览");
  // The error carries the same report that compute_context_freshness gives, so a caller can show
  // what changed without asking again.
  EXPECT_EQ(json::to_json_text(stale.error().details), want);
}

// With both documents unchanged, one canvas going from 9 to 10 is enough, and the unchanged canvas
// cv is not listed.
TEST_F(ContextFreshness, ASavedCanvasAloneMakesItStale) {
  sql("UPDATE canvases SET revision=10 WHERE id='cx'");
  EXPECT_EQ(report(), R"({"changes":[{"current_revision":10,"expected_revision":9,"id":"cx","type":"canvas"}],)"
                      R"("context_id":"c","fresh":false,"tracked":true})");
  EXPECT_FALSE(ensure());
}

TEST_F(ContextFreshness, AVanishedDocumentOrCanvasIsNotFound) {
  for (const char* missing : {"document", "canvas"}) {
    SCOPED_TRACE(missing);
    // A copy per pass keeps the id added for the document case out of the canvas case.
    records::Context context = context_;
    if (std::string(missing) == "document") {
      context.freshness->documents["gone"] = 1;
    } else {
      context.freshness->canvases["gone"] = 1;
    }
    // A row that has gone is a failure, not an entry among the changes, and both functions must
    // agree on it.
    auto computed = locked([&](db::Connection& c) { return compute_context_freshness(c, context); });
    ASSERT_FALSE(computed);
    expect_not_found(computed.error());
    auto ensured = locked([&](db::Connection& c) { return ensure_context_fresh(c, context); });
    ASSERT_FALSE(ensured);
    expect_not_found(ensured.error());
  }
}

}  // namespace
}  // namespace qw::context
