/*
 * Drives the screenshot upload, list and delete routes through the API fixture and compares status
 * codes and exact reply bodies. The tests share one workspace made during setup, and uploads
 * travel as hand-built multipart bodies. Rows that the upload route is not used to make, such as
 * imported files, fixed creation times and references, are written straight into the database with
 * SQL before the route under test is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "db/test_support.h"

namespace qw::api::test {
namespace {

// The boundary must match the delimiters written by upload_body, which put two extra hyphens
// before it.
constexpr std::string_view kMultipartType = "multipart/form-data; boundary=B0undary";

// An empty media_type leaves the Content-Type line out of the part altogether, so a missing type
// can be tested. The CRLF after the bytes belongs to the closing delimiter, so empty bytes make a
// zero-length file. The filename goes in raw; a quote or line break in it would damage the part
// header.
std::string upload_body(std::string_view media_type, std::string_view bytes, std::string_view filename) {
  std::string body = "--B0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     std::string(filename) + "\"\r\n";
  if (!media_type.empty()) body += "Content-Type: " + std::string(media_type) + "\r\n";
  return body + "\r\n" + std::string(bytes) + "\r\n--B0undary--\r\n";
}

class VisualAssetsTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    workspace_ = new_workspace();
  }
  qw::test::Reply upload(std::string_view workspace, std::string_view media_type, std::string_view bytes = "PNG",
                         std::string_view filename = "shot.png") {
    return call("POST", "/workspaces/" + std::string(workspace) + "/visual-assets",
                upload_body(media_type, bytes, filename), std::string(kMultipartType));
  }
  // Returns the id of a fresh PNG upload. EXPECT is used because a fatal ASSERT needs a function
  // that returns void, so a refused upload is reported and the body is still parsed.
  std::string uploaded() {
    auto reply = upload(workspace_, "image/png");
    EXPECT_EQ(reply.status, 201) << reply.body;
    return member(body_of(reply), "id").as_string();
  }
  qw::test::Reply remove(std::string_view workspace, std::string_view id) {
    return call("DELETE", "/workspaces/" + std::string(workspace) + "/visual-assets/" + std::string(id));
  }
  std::string workspace_;
};

TEST_F(VisualAssetsTest, OnlyTheFourImageTypes) {
  // The refused values show that the match is exact: upper case does not pass, a longer name that
  // starts with image/png does not pass, and neither does a part with no type.
  for (std::string type : {"image/svg+xml", "IMAGE/PNG", "", "image/pngx"}) {
    SCOPED_TRACE(type);
    auto reply = upload(workspace_, type);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, error_body("invalid_input", "提问截图支持 PNG、JPEG、WebP 和 GIF"));
  }
  for (std::string type : {"image/png", "image/jpeg", "image/webp", "image/gif"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(upload(workspace_, type).status, 201);
  }
  // The type is checked before the workspace.
  EXPECT_EQ(upload("nope", "text/plain").status, 422);
  // With an accepted type the request gets as far as the workspace lookup, which then fails.
  EXPECT_EQ(upload("nope", "image/png").body, error_body("not_found", "未找到记录"));
}

TEST_F(VisualAssetsTest, UploadThenList) {
  auto reply = upload(workspace_, "image/png", "");
  ASSERT_EQ(reply.status, 201) << reply.body;
  json::Value item = body_of(reply);
  std::string id = member(item, "id").as_string();
  // Keys come in alphabetical order. The creation time varies from run to run, so the body is
  // matched up to that value and again from just after it.
  EXPECT_TRUE(reply.body.starts_with(R"({"byte_length":0,"created_at":")")) << reply.body;
  EXPECT_TRUE(reply.body.ends_with(R"(","filename":"shot.png","id":")" + id +
                                   R"(","media_type":"image/png","references":[],"url":"/api/assets/)" + id + "\"}"))
      << reply.body;
  // An imported file's asset is not listed.
  run_sql("INSERT INTO assets VALUES ('imported','" + workspace_ + "','a.md','text/markdown',x'00','t',0)");
  // The imported row sits in the same workspace, so the workspace filter alone would not hide it.
  // The list must hold the upload's own reply, byte for byte.
  auto listed = call("GET", "/workspaces/" + workspace_ + "/visual-assets");
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, "[" + reply.body + "]");
  EXPECT_EQ(call("GET", "/workspaces/" + new_workspace("none") + "/visual-assets").body, "[]");
  EXPECT_EQ(call("GET", "/workspaces/nope/visual-assets").status, 404);
}

// A file name whose bytes are not UTF-8 is stored as the answer shows it, with U+FFFD.
TEST_F(VisualAssetsTest, AFileNameThatIsNotUtf8IsStoredRepaired) {
  // Each of the two invalid bytes becomes its own U+FFFD, so the stored name starts with two of
  // them.
  auto reply = upload(workspace_, "image/png", "PNG", "\xFF\xFE.png");
  ASSERT_EQ(reply.status, 201) << reply.body;
  EXPECT_EQ(member(body_of(reply), "filename").as_string(), "\uFFFD\uFFFD.png");
  EXPECT_EQ(stored_texts_not_utf8(), std::vector<std::string>{});
  expect_reads_show(workspace_,
                    {"/workspaces/" + workspace_ + "/visual-assets", "/workspaces/" + workspace_ + "/export"},
                    "\uFFFD\uFFFD.png");
}

TEST_F(VisualAssetsTest, ListedByCreationThenId) {
  std::string uploaded_id = uploaded();
  // Both rows share a creation time and go in as b then a, after the upload. Neither insertion
  // order nor time alone gives a, b, upload: the year 2000 puts them first and the id settles the
  // tie.
  run_sql("INSERT INTO assets VALUES ('b','" + workspace_ + "','b.png','image/png',x'0102','2000-01-01T00:00:00.000Z',1),"
          "('a','" + workspace_ + "','a.png','image/png',x'01','2000-01-01T00:00:00.000Z',1)");
  json::Value listed = body_of(call("GET", "/workspaces/" + workspace_ + "/visual-assets"));
  std::vector<std::string> ids;
  for (const json::Value& item : listed.as_array()) ids.push_back(member(item, "id").as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", uploaded_id}));
  // Index 1 is row b, whose blob x'0102' holds two bytes.
  EXPECT_EQ(member(listed.as_array()[1], "byte_length").as_unsigned(), 2u);
}

TEST_F(VisualAssetsTest, AReferencedScreenshotIsKept) {
  std::string id = uploaded();
  // The context's JSON names the asset under visuals, which is enough to count as a reference. The
  // same reference object must then appear in the list and in the refusal.
  run_sql("INSERT INTO contexts VALUES ('ctx','" + workspace_ + "','{\"visuals\":[{\"asset_id\":\"" + id + "\"}]}','t')");
  std::string reference = R"({"id":"ctx","type":"context","version":null})";
  auto listed = call("GET", "/workspaces/" + workspace_ + "/visual-assets");
  EXPECT_NE(listed.body.find(R"("references":[)" + reference + "]"), std::string::npos) << listed.body;
  auto refused = remove(workspace_, id);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, error_body("asset_in_use", "图像已有来源引用，已保留图像和引用记录",
                                     R"({"asset_id":")" + id + R"(","references":[)" + reference + "]}"));
  // The refused delete must leave the single asset row in place.
  EXPECT_EQ(db::testing::query_rows(dir_.file("db.sqlite"), "SELECT COUNT(*) FROM assets"),
            (std::vector<std::string>{"1"}));
}

TEST_F(VisualAssetsTest, DeleteChecks) {
  std::string id = uploaded();
  run_sql("INSERT INTO assets VALUES ('imported','" + workspace_ + "','a.md','text/markdown',x'00','t',0)");
  // The import's file is refused before any reference is looked at: its document names it.
  run_sql("INSERT INTO documents VALUES ('d','" + workspace_ + "','t','document',1,'{\"source_asset_id\":\"imported\"}','t','t')");
  EXPECT_EQ(remove(workspace_, "imported").body,
            error_body("invalid_input", "此入口处理提问截图；导入材料保留在文稿中"));
  // An id from another workspace is answered as not found and the asset survives, since the delete
  // through its own workspace still succeeds next.
  EXPECT_EQ(remove(new_workspace("other"), id).status, 404);
  auto removed = remove(workspace_, id);
  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(removed.body, "");
  // Deleting twice is not silently accepted: the second call finds no record.
  EXPECT_EQ(remove(workspace_, id).body, error_body("not_found", "未找到记录"));
}

}  // namespace
}  // namespace qw::api::test
