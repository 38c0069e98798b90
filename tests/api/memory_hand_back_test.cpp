/*
 * Sends one request per table row to the running API and compares how far
 * util::freed_memory_hand_backs() moved with the count the row expects. Rows without a body go out
 * as plain calls, and rows whose body starts with "--" go out as multipart forms built by
 * file_body. The targets are templates, so the workspace and project are created first and
 * filled() puts their ids in before each call. A refused request is expected to hand back too, as
 * the 404 and 422 rows show.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api_fixture.h"
#include "util/memory_return.h"

namespace qw::api::test {
namespace {

// The boundary has to stay equal to the one file_body writes into its delimiter lines, or the
// bodies no longer parse as forms.
constexpr std::string_view kMultipartType = "multipart/form-data; boundary=B0undary";

std::string file_body(std::string_view field, std::string_view filename, std::string_view media_type,
                      std::string_view bytes, std::string_view manifest = "") {
  std::string body;
  // The manifest part goes ahead of the file part because the batch route wants it as the first
  // field; the other routes get no manifest at all.
  if (!manifest.empty()) {
    body += "--B0undary\r\nContent-Disposition: form-data; name=\"manifest\"\r\n\r\n" + std::string(manifest) + "\r\n";
  }
  body += "--B0undary\r\nContent-Disposition: form-data; name=\"" + std::string(field) + "\"; filename=\"" +
          std::string(filename) + "\"\r\nContent-Type: " + std::string(media_type) + "\r\n\r\n" + std::string(bytes) +
          "\r\n";
  return body + "--B0undary--\r\n";
}

// Replaces each "{ws}" and "{project}" of a target.
std::string filled(std::string target, const std::string& workspace, const std::string& project) {
  for (auto [key, value] : {std::pair<std::string_view, const std::string&>{"{ws}", workspace}, {"{project}", project}}) {
    // The search restarts at the beginning after each replacement, so a value that contained its
    // own key would never let the loop end. Ids do not contain braces.
    for (std::size_t at = target.find(key); at != std::string::npos; at = target.find(key)) {
      target.replace(at, key.size(), value);
    }
  }
  return target;
}

class MemoryHandBackTest : public ApiFixture {};

// Every hand-back made while a request is answered has been made before its answer is sent, so
// the count after the answer is exact.
TEST_F(MemoryHandBackTest, LargeRoutesHandBackOnceAnswered) {
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    std::string body;  // multipart when it starts with "--"
    long status;
    std::uint64_t hand_backs;  // the route's own and its conversion's
  };
  const std::string markdown = file_body("file", "notes.md", "text/markdown", "# Notes\n\nbody");
  const Case kCases[] = {
      {"health", "GET", "/health", "", 200, 0},
      {"project list", "GET", "/workspaces/{ws}/projects", "", 200, 0},
      {"workspace list", "GET", "/workspaces", "", 200, 1},
      {"workspace detail", "GET", "/workspaces/{ws}", "", 200, 1},
      {"search", "GET", "/workspaces/{ws}/search?q=notes", "", 200, 1},
      {"JSON export", "GET", "/workspaces/{ws}/export", "", 200, 1},
      {"single import", "POST", "/workspaces/{ws}/imports", markdown, 201, 2},
      {"single import into no workspace", "POST", "/workspaces/nope/imports", markdown, 404, 2},
      {"single import refused before conversion", "POST", "/workspaces/{ws}/imports", "--B0undary--\r\n", 422, 1},
      {"batch import", "POST", "/projects/{project}/imports",
       file_body("f", "a.md", "text/markdown", "# A", R"({"files":[{"field":"f","path":"a.md"}]})"), 200, 2},
      {"visual asset", "POST", "/workspaces/{ws}/visual-assets", file_body("file", "shot.png", "image/png", "PNG"), 201,
       1},
      {"visual asset refused", "POST", "/workspaces/{ws}/visual-assets",
       file_body("file", "shot.svg", "image/svg+xml", "<svg/>"), 422, 1},
  };
  std::string workspace = new_workspace();
  auto project = call("POST", "/workspaces/" + workspace + "/projects", R"({"name":"p"})");
  ASSERT_EQ(project.status, 201) << project.body;
  std::string project_id = member(body_of(project), "id").as_string();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The counter is read right before the call and compared as a difference, so hand-backs made
    // by the setup calls or by earlier rows do not count towards this one.
    std::uint64_t before = util::freed_memory_hand_backs();
    auto reply = c.body.starts_with("--")
                     ? call(c.method, filled(c.target, workspace, project_id), c.body, std::string(kMultipartType))
                     : call(c.method, filled(c.target, workspace, project_id));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(util::freed_memory_hand_backs() - before, c.hand_backs);
  }
}

}  // namespace
}  // namespace qw::api::test
