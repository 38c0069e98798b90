/*
 * Drives the version routes over HTTP calls: listing a document's history, reading one version,
 * and restoring an old one. SetUp leaves one document with three versions, and the tests start
 * from that state, so the version numbers in their requests depend on it. Successful restores are
 * checked through the reply, a fresh read and the version list. Refused or failed ones are checked
 * by comparing a database image taken before the call with one taken after it.
 */
#include "api/document_versions.h"

#include <gtest/gtest.h>

#include "api_fixture.h"

namespace qw::api::test {
namespace {

class VersionRoutes : public ApiFixture {
 protected:
  // A note at version 3: v1 "one" (with markdown and an editor state), v2 "two", v3 "three".
  void SetUp() override {
    // The override replaces the base SetUp, so it has to call it itself, before the first request
    // or helper that relies on the fixture.
    ApiFixture::SetUp();
    ws_ = new_workspace();
    id_ = member(new_document(ws_, R"({"title":"one","kind":"note","metadata":{"m":1},"content":{"blocks":)"
                                   R"([{"id":"a","text":"first"}],"markdown":"# first","editor_state":{"e":1}}})"),
                 "id")
              .as_string();
    // Each patch must name the version it edits: creation stores 1, this edit makes it 2, and the
    // next one therefore sends 2. The content sent here has neither markdown nor editor state, so
    // only version 1 carries them, which the restore test relies on.
    patch(R"({"expected_version":1,"title":"two","content":{"blocks":[{"id":"a","text":"second"}]}})");
    patch(R"({"expected_version":2,"title":"three","metadata":{"m":3}})");
  }
  // ASSERT_EQ returns from this helper only, not from the caller, so a failed patch marks the test
  // as failed while SetUp goes on.
  void patch(const std::string& body) { ASSERT_EQ(call("PATCH", "/documents/" + id_, body).status, 200); }
  json::Value versions() { return body_of(call("GET", "/documents/" + id_ + "/versions")); }

  std::string ws_;
  std::string id_;
};

const std::string kNotFound = error_body("not_found", "未找到记录");

TEST_F(VersionRoutes, ListAndRead) {
  json::Value listed = versions();
  ASSERT_EQ(listed.as_array().size(), 3u);
  const char* kReasons[] = {"create", "edit", "edit"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(member(listed.as_array()[i], "version"), json::Value(static_cast<std::int64_t>(i + 1)));
    EXPECT_EQ(member(listed.as_array()[i], "reason").as_string(), kReasons[i]);
  }
  EXPECT_EQ(member(member(listed.as_array()[0], "content"), "markdown").as_string(), "# first");
  EXPECT_EQ(call("GET", "/documents/nope/versions").body, kNotFound);

  struct Case {
    std::string version;
    long status;
    std::string want_title;  // or the error body
  };
  // A leading plus and leading zeros still parse, so "+2" and "002" both read version 2. Numbers
  // that parse but name no stored version (0, -1, 4) give the 404 JSON error, while text that is
  // not an integer gives a plain-text 400.
  const Case kCases[] = {
      {"2", 200, "two"},   {"+2", 200, "two"}, {"002", 200, "two"}, {"0", 404, kNotFound},
      {"-1", 404, kNotFound}, {"4", 404, kNotFound}, {"abc", 400, ""}, {"1.0", 400, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    auto reply = call("GET", "/documents/" + id_ + "/versions/" + c.version);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 200) {
      json::Value version = body_of(reply);
      EXPECT_EQ(member(version, "title").as_string(), c.want_title);
      // A position of 0 means the body starts with this text. It pins the key order and shows that
      // "+2" and "002" come back as the plain number 2.
      EXPECT_EQ(reply.body.find(R"({"document_id":")" + id_ + R"(","version":2,)"), 0u);
    } else if (c.status == 404) {
      EXPECT_EQ(reply.body, c.want_title);
    } else {
      EXPECT_EQ(reply.header("content-type").value_or(""), "text/plain; charset=utf-8");
    }
  }
  EXPECT_EQ(call("GET", "/documents/nope/versions/1").body, kNotFound);
}

TEST_F(VersionRoutes, RestoreAppendsAVersion) {
  // expected_version is the current version the client has seen, and version is the one to bring
  // back. The result becomes version 4 rather than a rewind to 1.
  auto reply = call("POST", "/documents/" + id_ + "/restore", R"({"expected_version":3,"version":1})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  json::Value restored = body_of(reply);
  EXPECT_EQ(member(restored, "current_version"), json::Value(4));
  EXPECT_EQ(member(restored, "title").as_string(), "one");
  EXPECT_EQ(member(restored, "kind").as_string(), "note");
  // The metadata stays as it was before the restore, the content comes back whole.
  EXPECT_EQ(member(restored, "metadata"), json::Value(json::Object{{"m", json::Value(3)}}));
  EXPECT_EQ(member(member(restored, "content"), "markdown").as_string(), "# first");
  EXPECT_EQ(member(member(restored, "content"), "editor_state"), json::Value(json::Object{{"e", json::Value(1)}}));
  EXPECT_EQ(body_of(call("GET", "/documents/" + id_)), restored);

  json::Value listed = versions();
  ASSERT_EQ(listed.as_array().size(), 4u);
  EXPECT_EQ(member(listed.as_array()[3], "reason").as_string(), "restore:1");
  // The new row holds the same content as version 1, and version 2 is still listed with its own
  // title, so history is only added to.
  EXPECT_EQ(member(listed.as_array()[3], "content"), member(listed.as_array()[0], "content"));
  EXPECT_EQ(member(listed.as_array()[1], "title").as_string(), "two");

  // Restoring the current version is accepted.
  reply = call("POST", "/documents/" + id_ + "/restore", R"({"expected_version":4,"version":4})");
  ASSERT_EQ(reply.status, 200);
  listed = versions();
  ASSERT_EQ(listed.as_array().size(), 5u);
  EXPECT_EQ(member(listed.as_array()[4], "reason").as_string(), "restore:4");
  EXPECT_EQ(member(listed.as_array()[4], "title").as_string(), "one");
}

// A storage failure after the first statement of a restore (the version row, or the workspace
// touch) is an internal error and undoes the restore.
TEST_F(VersionRoutes, AFailedRestoreChangesNothing) {
  const char* kTriggers[] = {
      "CREATE TRIGGER refuse BEFORE INSERT ON document_versions BEGIN SELECT RAISE(ABORT, 'injected'); END",
      "CREATE TRIGGER refuse BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END",
  };
  const std::string stored = call("GET", "/documents/" + id_).body;
  for (const char* trigger : kTriggers) {
    SCOPED_TRACE(trigger);
    // The image is taken before the trigger exists and compared after it is dropped, so the
    // trigger itself cannot show up as a difference.
    const std::string before = database_image();
    run_sql(trigger);
    // Both rounds can send expected_version 3 because the failed restore of the first round left
    // the document at version 3.
    auto reply = call("POST", "/documents/" + id_ + "/restore", R"({"expected_version":3,"version":1})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
    run_sql("DROP TRIGGER refuse");
    EXPECT_EQ(database_image(), before);
    EXPECT_EQ(call("GET", "/documents/" + id_).body, stored);
  }
}

TEST_F(VersionRoutes, RestoreRefusals) {
  const std::string before = database_image();
  struct Case {
    const char* name;
    std::string target;
    std::string body;
    long status;
    std::string want;
  };
  // The cases fix the order of the checks. Body shape comes first (422 even for an unknown
  // document), then the lookup of document and version (404), then the stale check (409). With
  // version 9 and expected_version 2 both wrong, the answer is 404. An empty want leaves the body
  // unchecked.
  const Case kCases[] = {
      {"stale", id_, R"({"expected_version":2,"version":1})", 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":3})")},
      {"unknown version before the stale check", id_, R"({"expected_version":2,"version":9})", 404, kNotFound},
      {"unknown document", "nope", R"({"expected_version":3,"version":1})", 404, kNotFound},
      {"unreadable body before the document lookup", "nope", R"({"version":1})", 422, ""},
      {"unreadable body", id_, R"({"expected_version":3})", 422, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = call("POST", "/documents/" + c.target + "/restore", c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.want.empty()) {
      EXPECT_EQ(reply.body, c.want);
    }
  }
  EXPECT_EQ(database_image(), before);  // no version added, the document and the workspace untouched
}

}  // namespace
}  // namespace qw::api::test
