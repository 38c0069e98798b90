/*
 * Checks document search end to end: documents are created through the API, queried with GET, and
 * judged by order, score, excerpt and status. The tests also pin down which check wins when a
 * request has several problems, and what happens when a stored row cannot be read. Damaged rows
 * are made with SQL after a normal creation.
 */
#include "api/workspace_search.h"

#include <gtest/gtest.h>

#include "api_fixture.h"

namespace qw::api::test {
namespace {

using SearchRoute = ApiFixture;

TEST_F(SearchRoute, RanksScoresAndExcerpts) {
  std::string ws = new_workspace();
  // Creates a document with two blocks and returns its id. The second block is there so that
  // excerpts show how blocks are joined. Title and text are pasted into JSON unescaped, so they
  // must not contain quotes or backslashes.
  auto make = [&](const std::string& title, const std::string& text) {
    return member(new_document(ws, R"({"title":")" + title + R"(","content":{"blocks":[{"id":"b","text":")" + text +
                                       R"("},{"id":"c","text":"tail"}]}})"),
                  "id")
        .as_string();
  };
  std::string both = make("Alpha notes", "alpha first");
  std::string title_only = make("xx alpha", "nothing");
  std::string text_only = make("other", "some ALPHA later");
  make("zzz", "zzz");  // matches nothing

  auto reply = call("GET", "/workspaces/" + ws + "/search?q=ALPHA");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-type").value_or(""), "application/json");
  json::Value hits = body_of(reply);
  ASSERT_EQ(hits.as_array().size(), 3u);
  // A find result of 0 means this hit opens the array. It is first by title and first by text,
  // 1/61 + 1/61 = 2/61, which is scaled to 1.0. The blank line in the excerpt joins the two
  // blocks.
  EXPECT_EQ(reply.body.find(R"([{"document_id":")" + both + R"(","excerpt":"alpha first\n\ntail","score":1.0,)"
                            R"("title":"Alpha notes","version":1},)"),
            0u)
      << reply.body;
  // Second place in one list: 1/62 over 2/61, in 32-bit arithmetic.
  std::vector<std::string> order;
  for (const json::Value& hit : hits.as_array()) order.push_back(member(hit, "document_id").as_string());
  EXPECT_EQ(order[0], both);
  EXPECT_EQ(member(hits.as_array()[1], "score"), member(hits.as_array()[2], "score"));
  // The result is about 0.4919. The expected value is divided as float and only then widened,
  // because a double division would differ in the last digits and fail the exact comparison.
  EXPECT_EQ(member(hits.as_array()[1], "score"), json::Value(static_cast<double>((1.0f / 62.0f) / 0.032786883f)));
  // Equal scores are ordered by the smaller document id. Ids are not known beforehand, so the test
  // works out which one that is.
  EXPECT_EQ(std::min(title_only, text_only), order[1]);

  auto limited = body_of(call("GET", "/workspaces/" + ws + "/search?q=alpha&limit=1"));
  EXPECT_EQ(limited.as_array().size(), 1u);
  // A limit of zero is valid and gives an empty list, while the largest unsigned 64-bit value is
  // accepted and returns all three hits.
  EXPECT_EQ(call("GET", "/workspaces/" + ws + "/search?q=alpha&limit=0").body, "[]");
  EXPECT_EQ(body_of(call("GET", "/workspaces/" + ws + "/search?q=alpha&limit=18446744073709551615")).as_array().size(),
            3u);
  // The encoded line breaks match the blank line between blocks, so a query can span two blocks.
  // Only the first document has "first" right before "tail".
  EXPECT_EQ(body_of(call("GET", "/workspaces/" + ws + "/search?q=first%0A%0Atail")).as_array().size(), 1u);
  EXPECT_EQ(call("GET", "/workspaces/" + ws + "/search?q=+zzz").body, "[]");  // the space counts
}

TEST_F(SearchRoute, DefaultLimitIsTwenty) {
  std::string ws = new_workspace();
  // One document more than the default limit, all matching by title, so the cut at 20 is visible.
  for (int i = 0; i < 21; ++i) new_document(ws, R"({"title":"doc","content":{}})");
  EXPECT_EQ(body_of(call("GET", "/workspaces/" + ws + "/search?q=doc")).as_array().size(), 20u);
}

TEST_F(SearchRoute, BlankQueriesAndRefusals) {
  struct Case {
    const char* name;
    std::string target;
    long status;
    std::string body;  // "" for a plain-text refusal
  };
  // No case has a real workspace, which exposes the order of checks: a malformed query string
  // gives 400 and a blank q gives an empty list, both before the workspace lookup can give 404.
  // The blank case decodes to a space, a tab, a newline and the ideographic space U+3000.
  const Case kCases[] = {
      {"empty q, unknown workspace", "/workspaces/nope/search?q=", 200, "[]"},
      {"blank q, unknown workspace", "/workspaces/nope/search?q=+%09%0A%E3%80%80", 200, "[]"},
      {"unknown workspace", "/workspaces/nope/search?q=a", 404, error_body("not_found", "未找到记录")},
      {"no q", "/workspaces/nope/search", 400, ""},
      {"repeated q", "/workspaces/nope/search?q=a&q=b", 400, ""},
      {"negative limit", "/workspaces/nope/search?q=a&limit=-1", 400, ""},
      {"other keys are ignored", "/workspaces/nope/search?q=&x=1", 200, "[]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = call("GET", c.target);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    } else {
      EXPECT_EQ(reply.header("content-type").value_or(""), "text/plain; charset=utf-8");
    }
  }
}

// The walk reads every row as strictly as a list does: one unreadable document, matching or not,
// fails the search.
TEST_F(SearchRoute, UnreadableDocumentFailsTheSearch) {
  struct Case {
    const char* name;
    std::string corruption;
  };
  const Case kCases[] = {
      {"unknown kind", "UPDATE documents SET kind='memo' WHERE title='broken'"},
      {"content that is not a Content", "UPDATE document_versions SET content='[1]' WHERE title='broken'"},
      {"metadata that is not JSON", "UPDATE documents SET metadata='{' WHERE title='broken'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The SQL picks rows by title in every workspace, so each case starts in a new one with
    // undamaged documents.
    std::string ws = new_workspace();
    new_document(ws, R"({"title":"match","content":{"blocks":[{"id":"b","text":"needle"}]}})");
    new_document(ws, R"({"title":"broken","content":{"blocks":[{"id":"b","text":"nothing"}]}})");
    // The search must work before the damage, so the later 500 can only come from the corrupted
    // row, which does not contain the search word.
    ASSERT_EQ(body_of(call("GET", "/workspaces/" + ws + "/search?q=needle")).as_array().size(), 1u);
    run_sql(c.corruption);
    auto reply = call("GET", "/workspaces/" + ws + "/search?q=needle");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  }
}

}  // namespace
}  // namespace qw::api::test
