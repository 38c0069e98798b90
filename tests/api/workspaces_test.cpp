#include "api/workspaces.h"

#include <gtest/gtest.h>

#include <thread>

#include "api_fixture.h"

namespace qw::api::test {
namespace {

using WorkspaceRoutes = ApiFixture;

const std::string kBlankName = error_body("invalid_input", "工作区名称不能为空");
const std::string kNotFound = error_body("not_found", "未找到记录");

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
  const Case kCases[] = {
      {"create", "POST", false, R"({"name":"  Research  "})", "application/json", 201, ""},
      {"empty name", "POST", false, R"({"name":""})", "application/json", 422, kBlankName},
      {"white space only", "POST", false, "{\"name\":\" \\t\\n\\u3000\\u00a0\\u2029\"}", "application/json", 422,
       kBlankName},
      {"zero width space is a name", "POST", false, "{\"name\":\"\\u200b\"}", "application/json", 201, ""},
      {"no content type", "POST", false, R"({"name":"x"})", "", 415, ""},
      {"missing name", "POST", false, R"({})", "application/json", 422, ""},
      {"not JSON", "POST", false, R"({"name":)", "application/json", 400, ""},
      {"rename", "PATCH", true, R"({"name":"Renamed "})", "application/json", 200, ""},
      {"rename to blank", "PATCH", true, R"({"name":"  "})", "application/json", 422, kBlankName},
      {"rename unknown", "PATCH", false, R"({"name":"x"})", "application/json", 404, kNotFound},
      {"rename unknown with a blank name", "PATCH", false, R"({"name":""})", "application/json", 422, kBlankName},
  };
  std::string existing = new_workspace("before");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string target = c.method == "POST" ? "/workspaces" : "/workspaces/" + (c.existing ? existing : "nope");
    auto reply = call(c.method, target, c.body, c.content_type);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.want_body.empty()) EXPECT_EQ(reply.body, c.want_body);
    if (c.status == 415 || c.status == 400 || (c.status == 422 && c.want_body.empty())) {
      EXPECT_EQ(reply.header("content-type").value_or(""), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(WorkspaceRoutes, CreatedWorkspaceKeepsItsNameAndFieldOrder) {
  auto reply = call("POST", "/workspaces", R"({"name":"  Research  "})");
  ASSERT_EQ(reply.status, 201);
  json::Value created = body_of(reply);
  EXPECT_EQ(member(created, "name").as_string(), "  Research  ");
  EXPECT_EQ(member(created, "id").as_string().size(), 36u);
  EXPECT_EQ(member(created, "created_at"), member(created, "updated_at"));
  EXPECT_EQ(reply.body.find("{\"id\":"), 0u);
  EXPECT_LT(reply.body.find("\"name\""), reply.body.find("\"created_at\""));
}

TEST_F(WorkspaceRoutes, ListIsNewestFirstAndFollowsRenames) {
  EXPECT_EQ(call("GET", "/workspaces").body, "[]");
  std::string first = new_workspace("first");
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  std::string second = new_workspace("second");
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

}  // namespace
}  // namespace qw::api::test
