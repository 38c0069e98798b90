/*
 * Drives the workspace routes over HTTP through the shared fixture and checks statuses, headers
 * and bodies. The tests create their workspaces first, because later requests need the ids that
 * come back, and use run_sql for rows that they put straight into the database. Many checks
 * compare raw text instead of parsed JSON, so key order and the way records are joined are fixed
 * here too. Short sleeps keep update times apart wherever the order of the list matters.
 */
#include "api/workspaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "json/convert.h"
#include "json/writer.h"

namespace qw::api::test {
namespace {

using WorkspaceRoutes = ApiFixture;

// Whole response bodies, compared byte for byte, so a change to either the error code or the
// message text shows up in the cases that use them.
const std::string kBlankName = error_body("invalid_input", "工作区名称不能为空");
const std::string kNotFound = error_body("not_found", "未找到记录");

// Runs one table of names and bodies through both POST and PATCH. The last case fixes the order of
// checks: an unknown id with a blank name answers 422, not 404, so the name is judged before the
// workspace is looked up.
TEST_F(WorkspaceRoutes, CreateAndRenameCheckTheName) {
  struct Case {
    const char* name;
    std::string method;
    bool existing;  // PATCH an existing workspace, or an unknown id
    std::optional<std::string> body;
    std::string content_type;
    long status;
    std::string want_body;  // "" means: only the status is checked
  };
  // Blank means more than ASCII spaces: tab, line feed, U+3000, U+00A0 and U+2029 together still
  // count as no name, while U+200B alone is accepted. The oversized body carries 2 << 20 =
  // 2,097,152 letters in its name.
  const Case kCases[] = {
      {"create", "POST", false, R"({"name":"  Research  "})", "application/json", 201, ""},
      {"empty name", "POST", false, R"({"name":""})", "application/json", 422, kBlankName},
      {"white space only", "POST", false, "{\"name\":\" \\t\\n\\u3000\\u00a0\\u2029\"}", "application/json", 422,
       kBlankName},
      {"zero width space is a name", "POST", false, "{\"name\":\"\\u200b\"}", "application/json", 201, ""},
      {"no content type", "POST", false, R"({"name":"x"})", "", 415, ""},
      {"missing name", "POST", false, R"({})", "application/json", 422, ""},
      {"not JSON", "POST", false, R"({"name":)", "application/json", 400, ""},
      {"over the body limit", "POST", false, R"({"name":")" + std::string(2 << 20, 'x') + R"("})", "application/json",
       413, ""},
      {"rename", "PATCH", true, R"({"name":"Renamed "})", "application/json", 200, ""},
      {"rename to blank", "PATCH", true, R"({"name":"  "})", "application/json", 422, kBlankName},
      {"rename unknown", "PATCH", false, R"({"name":"x"})", "application/json", 404, kNotFound},
      {"rename unknown with a blank name", "PATCH", false, R"({"name":""})", "application/json", 422, kBlankName},
  };
  // The PATCH cases share this one workspace. The successful rename changes its name, which does
  // no harm because no later case depends on the old one.
  std::string existing = new_workspace("before");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // `existing` matters for PATCH alone; POST goes to the collection. The id "nope" is never
    // created, so it stands for an unknown workspace.
    std::string target = c.method == "POST" ? "/workspaces" : "/workspaces/" + (c.existing ? existing : "nope");
    auto reply = call(c.method, target, c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // Successful bodies hold a generated id and times, so those cases leave want_body empty and
    // check the status alone.
    if (!c.want_body.empty()) {
      EXPECT_EQ(reply.body, c.want_body);
    }
    // A 422 comes in two forms. A missing name has no expected body in the table and answers in
    // plain text, like the 400, 413 and 415 cases; a blank name answers with kBlankName, so its
    // content type is not checked here.
    if (c.status == 413 || c.status == 415 || c.status == 400 || (c.status == 422 && c.want_body.empty())) {
      EXPECT_EQ(reply.header("content-type").value_or(""), "text/plain; charset=utf-8");
    }
  }
}

// Surrounding spaces are ignored when deciding whether a name is blank, but they are stored and
// returned as sent.
TEST_F(WorkspaceRoutes, CreatedWorkspaceKeepsItsNameAndFieldOrder) {
  auto reply = call("POST", "/workspaces", R"({"name":"  Research  "})");
  ASSERT_EQ(reply.status, 201);
  json::Value created = body_of(reply);
  EXPECT_EQ(member(created, "name").as_string(), "  Research  ");
  // The id is generated, so its length is all that can be compared.
  EXPECT_EQ(member(created, "id").as_string().size(), 36u);
  EXPECT_EQ(member(created, "created_at"), member(created, "updated_at"));
  // Field order is read from the raw text: position 0 means the object opens with its id, and the
  // name must come before created_at.
  EXPECT_EQ(reply.body.find("{\"id\":"), 0u);
  EXPECT_LT(reply.body.find("\"name\""), reply.body.find("\"created_at\""));
}

// Expects no workspaces at the start, then shows that the order follows updated_at: renaming the
// older workspace moves it back to the front.
TEST_F(WorkspaceRoutes, ListIsNewestFirstAndFollowsRenames) {
  EXPECT_EQ(call("GET", "/workspaces").body, "[]");
  std::string first = new_workspace("first");
  // Without the pause both workspaces could get the same time, and the expected order would depend
  // on chance. The pause before the rename does the same for updated_at.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  std::string second = new_workspace("second");
  // Fetches the list anew on each call, so the same helper shows the order before and after the
  // rename.
  auto ids = [&] {
    std::vector<std::string> out;
    json::Value listed = body_of(call("GET", "/workspaces"));
    for (const json::Value& w : listed.as_array()) out.push_back(member(w, "id").as_string());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{second, first}));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto renamed = call("PATCH", "/workspaces/" + first, R"({"name":"first again"})");
  ASSERT_EQ(renamed.status, 200);
  json::Value workspace = body_of(renamed);
  EXPECT_EQ(member(workspace, "name").as_string(), "first again");
  EXPECT_NE(member(workspace, "updated_at"), member(workspace, "created_at"));
  EXPECT_EQ(ids(), (std::vector<std::string>{first, second}));
}

// Uses three documents: one outside any project, one only in a project, and one both in the
// project and on a canvas. Leaving out project documents must drop just the second, because a
// document placed on a canvas is still needed there.
TEST_F(WorkspaceRoutes, DetailHoldsEverythingWithSortedKeys) {
  std::string ws = new_workspace("detail");
  // The block id and text here must match the anchor posted below, which quotes "quote" from block
  // "b".
  json::Value free_doc = new_document(ws, R"({"title":"free","content":{"blocks":[{"id":"b","text":"quote"}]}})");
  json::Value hidden = new_document(ws, R"({"title":"in project","content":{}})");
  json::Value shown = new_document(ws, R"({"title":"in project, on canvas","content":{}})");
  std::string free_id = member(free_doc, "id").as_string();
  auto anchored = call("POST", "/workspaces/" + ws + "/anchors",
                       R"({"document_id":")" + free_id + R"(","version":1,"block_id":"b","quote":"quote"})");
  ASSERT_EQ(anchored.status, 201);
  // Both project entries share this row and differ only in path and document. The lengths 6 and 5
  // passed to replace below are those of "{path}" and "{doc}", so renaming a placeholder means
  // changing its length as well.
  std::string entry = "INSERT INTO project_entries VALUES ('p1','{path}','','n','file','{doc}','as1','text/plain',1,1,"
                      "'ready',NULL,'2026-01-01T00:00:00.000Z');";
  auto entry_for = [&](const std::string& path, const json::Value& document) {
    std::string sql = entry;
    sql.replace(sql.find("{path}"), 6, path);
    sql.replace(sql.find("{doc}"), 5, member(document, "id").as_string());
    return sql;
  };
  // The project and the asset go in before the entries that name them. The canvas places only
  // `shown`, which is the sole difference between the two project documents.
  run_sql("INSERT INTO projects VALUES ('p1','" + ws + "','proj','2026-01-01T00:00:00.000Z','2026-01-01T00:00:00.000Z');"
          "INSERT INTO assets VALUES ('as1','" + ws + "','f.txt','text/plain',x'00','2026-01-01T00:00:00.000Z',0);" +
          entry_for("a.txt", hidden) + entry_for("b.txt", shown) +
          "INSERT INTO canvases VALUES ('c1','" + ws + "','canvas',1,'[{\"id\":\"o1\",\"document_id\":\"" +
          member(shown, "id").as_string() + "\",\"x\":0,\"y\":0,\"width\":1,\"height\":1}]',NULL,"
          "'2026-01-01T00:00:00.000Z');");

  // Returns the titles together with the raw body, so one request serves both the document list
  // and the text checks. The query is appended as given, including its question mark.
  auto titles = [&](const std::string& query) {
    auto reply = call("GET", "/workspaces/" + ws + query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    json::Value detail = body_of(reply);
    std::vector<std::string> out;
    for (const json::Value& d : member(detail, "documents").as_array()) out.push_back(member(d, "title").as_string());
    return std::pair{out, reply.body};
  };
  auto [all, body] = titles("");
  EXPECT_EQ(all, (std::vector<std::string>{"free", "in project", "in project, on canvas"}));
  EXPECT_EQ(body.find(R"({"anchors":[{"block_id":"b","created_at":)"), 0u) << body;
  // Written piece by piece, the detail still reads as the one sorted JSON value it is.
  EXPECT_EQ(json::to_json_text(*json::value_from_json_text(body)), body);
  // Each fragment shows a section opening with its alphabetically first key. An SQL NULL editor
  // state appears as null, and a workspace without relations still has an empty list instead of no
  // key.
  for (const char* key : {"\"canvases\":[{\"editor_state\":null,\"id\":\"c1\"", "\"documents\":[{\"content\":",
                          "\"projects\":[{\"created_at\":", "\"relations\":[]", "\"workspace\":{\"created_at\":"}) {
    EXPECT_NE(body.find(key), std::string::npos) << key;
  }
  // Leaving the parameter out means the same as true; a value that is not a boolean is refused
  // with 400.
  EXPECT_EQ(titles("?project_documents=true").first, all);
  EXPECT_EQ(titles("?project_documents=false").first, (std::vector<std::string>{"free", "in project, on canvas"}));
  EXPECT_EQ(call("GET", "/workspaces/" + ws + "?project_documents=maybe").status, 400);
  EXPECT_EQ(call("GET", "/workspaces/nope").body, kNotFound);
}

// A list longer than one piece of the answer goes out piece by piece with its Content-Length, over
// both protocols, and reads exactly as the records joined: newest first, each in field order.
TEST_F(WorkspaceRoutes, LongListComesWholeInBothProtocols) {
  // Keeps the raw POST answers, since the list must repeat each record exactly as it was returned
  // on creation.
  std::vector<std::string> created;
  for (char letter : {'a', 'b', 'c', 'd'}) {
    auto reply = call("POST", "/workspaces", R"({"name":")" + std::string(400 * 1024, letter) + R"("})");
    ASSERT_EQ(reply.status, 201);
    created.push_back(reply.body);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // distinct updated_at, so the order is known
  }
  std::string want = "[" + created[3] + "," + created[2] + "," + created[1] + "," + created[0] + "]";
  // Keeps the test meaningful if the sizes change: four names of 400 KiB give 1,638,400 bytes,
  // above the 1,048,576 asked for here.
  ASSERT_GT(want.size(), std::size_t{1} << 20);
  for (qw::test::Protocol protocol : {qw::test::Protocol::http1, qw::test::Protocol::http2}) {
    SCOPED_TRACE(qw::test::protocol_name(protocol));
    // Uses the plain client to pick the protocol, so the path needs the /api prefix that the other
    // tests leave out with call.
    auto reply = qw::test::fetch(port(), protocol, {"GET", "/api/workspaces", {}, ""});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type").value_or(""), "application/json");
    EXPECT_EQ(reply.header("content-length").value_or(""), std::to_string(want.size()));
    EXPECT_FALSE(reply.header("transfer-encoding").has_value());
    // Compares inside EXPECT_TRUE so that a mismatch prints two sizes instead of more than a
    // megabyte of text.
    EXPECT_TRUE(reply.body == want) << reply.body.size() << " bytes instead of " << want.size();
  }
}

// A row that cannot be read fails the whole list: no list without it.
TEST_F(WorkspaceRoutes, UnreadableRowFailsTheList) {
  new_workspace("first");
  new_workspace("second");
  // X'41' is a blob literal, so created_at no longer holds text in this row. The other row stays
  // readable, which makes a shortened list possible and lets the test tell it from a refusal.
  run_sql("UPDATE workspaces SET created_at=X'41' WHERE name='second'");
  auto reply = call("GET", "/workspaces");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
}

}  // namespace
}  // namespace qw::api::test
