/*
 * Checks a static file server over real HTTP requests, in both HTTP/1 and HTTP/2 for the larger
 * tests. The fixture builds a small folder on disk before each test, wraps a StaticFiles in a
 * handler and gives that to a TestServer. The tests then fetch paths and compare status, body and
 * chosen headers, mostly from tables of cases. Later tests change links and folders on disk, some
 * of them while a server is running. The tests share the fixed file contents and the fixed
 * modification time, which the expected lengths, ranges and dates are worked out from.
 */
#include "http/static_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <span>
#include <string>

#include "http/date.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace qw::http {
namespace {

namespace fs = std::filesystem;
using test::Call;
using test::Protocol;

// Differs from the body of assets/index.html, so a reply shows which of the two indexes was
// served.
const std::string kIndex = "<!doctype html><title>app</title>";
constexpr std::time_t kModified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// Creates missing parent folders first, because ofstream does not. The stream is a temporary that
// closes at the end of its statement, so the content is on file before utime runs; a stream still
// open could write later and move the modification time away from kModified.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  utimbuf times{kModified, kModified};
  ::utime(path.c_str(), &times);
}

// Joins "0,1,2,..." until the size reaches 200000. The numbers up to 9999 take 48890 bytes and
// each later one takes 6, so the last is 35184 and the size is exactly 200000. As the text keeps
// changing, a piece that is lost, repeated or out of order shows up in the comparison.
std::string big_content() {
  std::string s;
  for (int i = 0; s.size() < 200000; ++i) s += std::to_string(i) + ",";
  return s;
}

// GoogleTest makes a new fixture object for each test, so every test starts from a freshly written
// folder and may change it.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time in separate folders. Leftovers
    // under the same name are cleared before writing.
    root_ = fs::temp_directory_path() / ("qw-static-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    write_file(root_ / "index.html", kIndex);
    write_file(root_ / "app.js", "console.log(1)");
    write_file(root_ / "assets" / "logo.PNG", "png-bytes");
    write_file(root_ / "assets" / "index.html", "assets index");
    write_file(root_ / "big.bin", big_content());
    write_file(root_ / "a b.txt", "spaced");
    // Lies beside the root, and its name begins with the root's full name. A check that only
    // compared path text by prefix would take it for a file inside the root.
    write_file(root_.parent_path() / (root_.filename().string() + "-secret"), "secret");
  }
  void TearDown() override {
    fs::remove_all(root_);
    fs::remove(root_.parent_path() / (root_.filename().string() + "-secret"));
  }

  // The lambda holds the shared_ptr, so the StaticFiles lives as long as the handler does. The
  // coroutine refers to its captures and to the request instead of owning them, so both must
  // outlive the awaited answer. The root need not exist: some tests pass a path with nothing
  // there.
  Handler handler(fs::path root) {
    auto files = std::make_shared<StaticFiles>(std::move(root));
    return Handler{[](const Request&) { return std::uint64_t{1024}; },
                   [files](Request&& r) -> boost::asio::awaitable<Response> { co_return files->answer(r); }};
  }

  fs::path root_;
};

// One request and what must come back. Status and body are compared exactly, while only the
// headers listed here are looked at.
struct Case {
  const char* name;
  Call call;
  long status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // value "" means: absent
};

void expect_cases(const test::TestServer& server, Protocol protocol, std::span<const Case> cases) {
  for (const Case& c : cases) {
    // Adds protocol and case name to a failure message, since all cases fail on the same lines
    // below. The EXPECT macros let the remaining cases run after a failure.
    SCOPED_TRACE(std::string(test::protocol_name(protocol)) + ": " + c.name);
    auto reply = test::fetch(server.port(), protocol, c.call);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    for (const auto& [name, value] : c.headers) {
      // A header that did not come reads as "", which is how an empty expected value matches an
      // absent one.
      EXPECT_EQ(reply.header(name).value_or(""), value) << name;
    }
  }
}

TEST_F(StaticFilesTest, ServesFilesRangesAndTheIndexFallback) {
  const std::string big = big_content();
  // These dates hold only because write_file stamps kModified on each file.
  const std::string modified = format_http_date(kModified);
  const std::string later = format_http_date(kModified + 60);
  const std::string earlier = format_http_date(kModified - 60);
  const std::string just_before = format_http_date(kModified - 1);
  // "console.log(1)" has 14 bytes, at offsets 0 to 13. So "8-" ends at 13, "-3" starts at 14 - 3 =
  // 11, "12-99" is cut to 12-13, and "14-" starts past the last byte and gives 416. DELETE on a
  // missing path expects 405, so the method counts before the lookup. The index sent as a fallback
  // can be cut by a range, yet its status stays 404.
  const Case kCases[] = {
      {"file", {"GET", "/app.js"}, 200, "console.log(1)",
       {{"content-type", "text/javascript"}, {"content-length", "14"},
        {"last-modified", modified}, {"accept-ranges", "bytes"}}},
      {"extension case ignored", {"GET", "/assets/logo.PNG"}, 200, "png-bytes",
       {{"content-type", "image/png"}}},
      {"percent-decoded name", {"GET", "/a%20b.txt"}, 200, "spaced", {{"content-type", "text/plain"}}},
      {"root is the index", {"GET", "/"}, 200, kIndex, {{"content-type", "text/html"}}},
      {"folder with slash", {"GET", "/assets/"}, 200, "assets index", {}},
      {"folder without slash", {"GET", "/assets?x=1"}, 307, "", {{"location", "/assets/?x=1"}}},
      // Not "//assets/": a browser reads that as another host.
      {"folder behind two slashes", {"GET", "//assets"}, 307, "", {{"location", "/assets/"}}},
      {"folder behind three slashes", {"GET", "///assets?x=1"}, 307, "", {{"location", "/assets/?x=1"}}},
      {"large file in pieces", {"GET", "/big.bin"}, 200, big, {{"content-length", std::to_string(big.size())}}},
      {"head", {"HEAD", "/app.js"}, 200, "", {{"content-length", "14"}}},
      {"unknown path gets the index with 404", {"GET", "/some/client/route"}, 404, kIndex,
       {{"content-type", "text/html"}}},
      {"parent segment", {"GET", "/../" + root_.filename().string() + "-secret"}, 404, kIndex, {}},
      {"encoded parent segment", {"GET", "/%2e%2e/" + root_.filename().string() + "-secret"}, 404,
       kIndex, {}},
      {"invalid utf-8", {"GET", "/%FF"}, 404, kIndex, {}},
      {"post", {"POST", "/index.html", {}, "x"}, 405, "", {{"allow", "GET,HEAD"}}},
      {"post on a missing path", {"DELETE", "/nothing"}, 405, "", {{"allow", "GET,HEAD"}}},
      {"not modified", {"GET", "/app.js", {"If-Modified-Since: " + later}}, 304, "", {}},
      {"modified", {"GET", "/app.js", {"If-Modified-Since: " + earlier}}, 200, "console.log(1)", {}},
      {"precondition failed", {"GET", "/app.js", {"If-Unmodified-Since: " + earlier}}, 412, "", {}},
      // The boundaries: a date equal to Last-Modified is "not modified since", and one second
      // before it is "modified".
      {"not modified at the very time", {"GET", "/app.js", {"If-Modified-Since: " + modified}}, 304, "", {}},
      {"modified a second before", {"GET", "/app.js", {"If-Modified-Since: " + just_before}}, 200, "console.log(1)",
       {}},
      {"unmodified at the very time", {"GET", "/app.js", {"If-Unmodified-Since: " + modified}}, 200,
       "console.log(1)", {}},
      {"precondition failed a second before", {"GET", "/app.js", {"If-Unmodified-Since: " + just_before}}, 412, "",
       {}},
      // Second 60 (a leap second) is a valid time: the second after 22:13:59, so not modified since.
      {"not modified since a leap second", {"GET", "/app.js", {"If-Modified-Since: Tue, 14 Nov 2023 22:13:60 GMT"}},
       304, "", {}},
      {"range", {"GET", "/app.js", {"Range: bytes=0-6"}}, 206, "console",
       {{"content-range", "bytes 0-6/14"}, {"content-length", "7"}}},
      {"open range", {"GET", "/app.js", {"Range: bytes=8-"}}, 206, "log(1)",
       {{"content-range", "bytes 8-13/14"}}},
      {"suffix range", {"GET", "/app.js", {"Range: bytes=-3"}}, 206, "(1)",
       {{"content-range", "bytes 11-13/14"}}},
      {"range past the end is clamped", {"GET", "/app.js", {"Range: bytes=12-99"}}, 206, "1)", {}},
      {"first byte", {"GET", "/app.js", {"Range: bytes=0-0"}}, 206, "c", {{"content-range", "bytes 0-0/14"}}},
      {"last byte", {"GET", "/app.js", {"Range: bytes=13-13"}}, 206, ")", {{"content-range", "bytes 13-13/14"}}},
      {"suffix of the whole length", {"GET", "/app.js", {"Range: bytes=-14"}}, 206, "console.log(1)",
       {{"content-range", "bytes 0-13/14"}}},
      {"range across a chunk border", {"GET", "/big.bin", {"Range: bytes=65535-65536"}}, 206, big.substr(65535, 2),
       {{"content-range", "bytes 65535-65536/" + std::to_string(big.size())}}},
      {"unsatisfiable range", {"GET", "/app.js", {"Range: bytes=14-"}}, 416, "",
       {{"content-range", "bytes */14"}}},
      {"several ranges", {"GET", "/app.js", {"Range: bytes=0-1,3-4"}}, 416,
       "Cannot serve multipart range requests", {}},
      {"malformed range", {"GET", "/app.js", {"Range: lines=1-2"}}, 416, "", {}},
      {"index fallback keeps 404 even for a range", {"GET", "/nope", {"Range: bytes=0-1"}}, 404, "<!", {}},
  };
  test::TestServer server(handler(root_));
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    expect_cases(server, protocol, kCases);
  }
}

// Links are followed only as far as the folder reaches: one that leads out of it names nothing.
TEST_F(StaticFilesTest, SymbolicLinksServeOnlyWhatLiesInsideTheFolder) {
  const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside");
  const std::string secret_name = root_.filename().string() + "-secret";
  // TearDown does not know this folder, so the test clears it both here and at its end.
  fs::remove_all(outside);
  write_file(outside / "secret.txt", "outside");
  fs::create_symlink(outside / "secret.txt", root_ / "absolute-out.txt");
  // A relative target is resolved from the folder holding the link, so this reaches the file SetUp
  // wrote beside the root.
  fs::create_symlink("../" + secret_name, root_ / "relative-out.txt");
  fs::create_symlink(outside, root_ / "out-folder");
  fs::create_symlink("app.js", root_ / "linked.js");
  fs::create_symlink(root_ / "app.js", root_ / "absolute-in.js");
  fs::create_symlink("assets", root_ / "in-folder");
  fs::create_symlink("assets/logo.PNG", root_ / "logo.txt");
  const fs::path linked_root = outside / "linked-root";
  fs::create_symlink(root_, linked_root);
  const Case kCases[] = {
      {"absolute link out", {"GET", "/absolute-out.txt"}, 404, kIndex, {}},
      {"relative link out", {"GET", "/relative-out.txt"}, 404, kIndex, {}},
      {"file behind a folder link out", {"GET", "/out-folder/secret.txt"}, 404, kIndex, {}},
      {"folder link out is not redirected", {"GET", "/out-folder"}, 404, kIndex, {}},
      {"folder link out with slash", {"GET", "/out-folder/"}, 404, kIndex, {}},
      {"link inside", {"GET", "/linked.js"}, 200, "console.log(1)", {{"content-type", "text/javascript"}}},
      {"absolute link inside", {"GET", "/absolute-in.js"}, 200, "console.log(1)", {}},
      {"folder link inside", {"GET", "/in-folder/logo.PNG"}, 200, "png-bytes", {{"content-type", "image/png"}}},
      {"folder link inside is redirected", {"GET", "/in-folder"}, 307, "", {{"location", "/in-folder/"}}},
      // The content type follows the name asked for, not the link's target.
      {"link whose target has another extension", {"GET", "/logo.txt"}, 200, "png-bytes",
       {{"content-type", "text/plain"}}},
  };
  test::TestServer server(handler(root_));
  test::TestServer through_link(handler(linked_root));
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    expect_cases(server, protocol, kCases);
    // A folder that is itself a link serves what lies inside its target.
    auto reply = test::fetch(through_link.port(), protocol, {"GET", "/app.js"});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "console.log(1)");
  }
  // Removes linked-root as a link without following it, so the root's own files stay for TearDown.
  fs::remove_all(outside);
}

// The folder is looked for on every request: made, switched to another or taken away while the
// server runs, the answers follow at once.
TEST_F(StaticFilesTest, AFolderChangedWhileServingIsMetAtOnce) {
  const fs::path base = root_.parent_path() / (root_.filename().string() + "-live");
  const fs::path live = base / "front";  // what the server is given
  const fs::path second = base / "second";
  fs::remove_all(base);
  write_file(second / "index.html", "second index");
  write_file(second / "app.js", "second app");
  // Inside the second folder, a link to the first folder's file: outside once the second is served.
  fs::create_symlink(root_ / "app.js", second / "first.js");
  // Starts while "front" does not exist yet, so the first answer has neither a file nor an index
  // to send.
  test::TestServer server(handler(live));
  auto expect = [&](const char* step, const char* path, long status, const std::string& body) {
    for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
      SCOPED_TRACE(std::string(step) + " " + path + " " + test::protocol_name(protocol));
      auto reply = test::fetch(server.port(), protocol, {"GET", path});
      EXPECT_EQ(reply.status, status);
      EXPECT_EQ(reply.body, body);
    }
  };
  expect("missing", "/app.js", 404, "");
  fs::create_symlink(root_, live);
  expect("linked to the first", "/app.js", 200, "console.log(1)");
  // The name first.js exists only in the second folder, so here it is simply unknown.
  expect("linked to the first", "/first.js", 404, kIndex);
  // Removes the link and not its target. It has to go first, because create_symlink throws if the
  // name is taken.
  fs::remove(live);
  fs::create_symlink(second, live);
  expect("linked to the second", "/app.js", 200, "second app");
  expect("linked to the second", "/first.js", 404, "second index");
  // big.bin exists only in the first folder, so a 200 here would mean the old target was still in
  // use.
  expect("linked to the second", "/big.bin", 404, "second index");
  fs::remove(live);
  // Now "front" is a real folder instead of a link. The link first.js inside it has an absolute
  // target, so it still leads to the first folder after the move.
  fs::rename(second, live);
  expect("moved in", "/app.js", 200, "second app");
  expect("moved in", "/first.js", 404, "second index");
  fs::rename(live, second);
  expect("moved away", "/app.js", 404, "");
  fs::remove_all(base);
}

TEST_F(StaticFilesTest, IndexLinkedOutOfTheFolderIsNotServed) {
  const fs::path outside = root_.parent_path() / (root_.filename().string() + "-secret");
  // The name must be free before the link can take its place. The fallback would use the same
  // index, so a direct request, the root path and an unknown path all end in a 404 with no body.
  fs::remove(root_ / "index.html");
  fs::create_symlink(outside, root_ / "index.html");
  test::TestServer server(handler(root_));
  for (const char* path : {"/", "/index.html", "/client/route"}) {
    SCOPED_TRACE(path);
    auto reply = test::fetch(server.port(), Protocol::http1, {"GET", path});
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "");
  }
}

// Here the whole folder is missing, not just its index: the server still starts and answers.
TEST_F(StaticFilesTest, MissingIndexGivesAnEmpty404) {
  test::TestServer server(handler(root_ / "no-such-folder"));
  auto reply = test::fetch(server.port(), Protocol::http1, {"GET", "/anything"});
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "");
}

}  // namespace
}  // namespace qw::http
