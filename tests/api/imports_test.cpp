/*
 * Uploads files through the import route and checks the document, the stored asset and the way the
 * original bytes are served back. The helpers build multipart bodies by hand, so tests can also
 * send incomplete or repeated parts. Some tests go around the routes and use SQL to count rows,
 * plant stored values or make an insert fail. Together they cover format detection, repair of text
 * that is not UTF-8, rollback and the upload limits.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "api_fixture.h"
#include "json/convert.h"
#include "support/source_file.h"

namespace qw::api::test {
namespace {

// The boundary here must match the "--B0undary" delimiters written by file_part and upload_body,
// or no part would be found in the body.
constexpr std::string_view kMultipartType = "multipart/form-data; boundary=B0undary";
// Expected on served originals whatever their type: an uploaded HTML page opened from this origin
// runs no scripts and loads nothing but inline styles.
constexpr std::string_view kSandbox = "sandbox; default-src 'none'; style-src 'unsafe-inline'";

// Builds one part without the closing delimiter, so parts can be chained or a body left
// unfinished. An empty media_type omits the Content-Type line altogether, which differs from
// sending an empty one. The bytes go in by length, so NUL bytes survive.
std::string file_part(std::string_view filename, std::string_view media_type, std::string_view bytes) {
  std::string part = "--B0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + std::string(filename) +
                     "\"\r\n";
  if (!media_type.empty()) part += "Content-Type: " + std::string(media_type) + "\r\n";
  return part + "\r\n" + std::string(bytes) + "\r\n";
}

// A complete body with a single file. The two extra dashes after the boundary mark the end of the
// form.
std::string upload_body(std::string_view filename, std::string_view media_type, std::string_view bytes) {
  return file_part(filename, media_type, bytes) + "--B0undary--\r\n";
}

class ImportsTest : public ApiFixture {
 protected:
  qw::test::Reply import(std::string_view workspace_id, std::string body) {
    return call("POST", "/workspaces/" + std::string(workspace_id) + "/imports", std::move(body),
                std::string(kMultipartType));
  }

  // Runs a query on a connection of its own to the database file, so it sees only what the service
  // has committed. The query must give at least one row, and the first column of that row is
  // returned as an integer.
  std::int64_t count(std::string_view sql) {
    sqlite3* connection = nullptr;
    EXPECT_EQ(sqlite3_open(dir_.file("db.sqlite").c_str(), &connection), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection, std::string(sql).c_str(), -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    std::int64_t n = sqlite3_column_int64(statement, 0);
    // The statement has to be finalized first: sqlite3_close refuses to close a connection that
    // still has an open statement.
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return n;
  }
};

TEST_F(ImportsTest, MarkdownImportAnswersSortedKeysAndServesTheOriginal) {
  std::string ws = new_workspace();
  // The client sends a generic media type, yet text/markdown is recorded below, so the .md name
  // decides here. The length of 13 is 7 bytes for "# Title", 2 newlines and 4 for "body".
  auto reply = import(ws, upload_body("Notes.md", "application/octet-stream", "# Title\n\nbody"));
  ASSERT_EQ(reply.status, 201) << reply.body;
  // Compared as raw text because parsing would hide the key order: byte_length, filename, id is
  // alphabetical, unlike the document route, which starts with id and workspace_id.
  EXPECT_TRUE(reply.body.starts_with(R"({"asset":{"byte_length":13,"filename":"Notes.md","id":")")) << reply.body;
  json::Value answer = body_of(reply);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"asset", "document", "message", "text_status"}));
  EXPECT_NE(reply.body.find(R"("document":{"content":{"blocks":[{"id":")"), std::string::npos) << reply.body;
  // In a raw string, \n stays a backslash and an n, which is how JSON text writes a newline.
  EXPECT_NE(reply.body.find(R"("markdown":"# Title\n\nbody"},"created_at":")"), std::string::npos);
  EXPECT_NE(reply.body.find(R"(,"message":null,"text_status":"ready"})"), std::string::npos);

  const json::Value& asset = member(answer, "asset");
  const json::Value& document = member(answer, "document");
  const json::Value& metadata = member(document, "metadata");
  std::string asset_id = member(asset, "id").as_string();
  EXPECT_EQ(member(metadata, "source_asset_id").as_string(), asset_id);
  // The url is meant for clients and carries an /api prefix. The tests call the routes without it.
  EXPECT_EQ(member(asset, "url").as_string(), "/api/assets/" + asset_id);
  EXPECT_EQ(member(asset, "media_type").as_string(), "text/markdown");
  EXPECT_EQ(member(document, "title").as_string(), "Notes.md");
  EXPECT_EQ(member(document, "current_version").as_unsigned(), 1u);
  EXPECT_EQ(member(document, "workspace_id").as_string(), ws);
  // Comparing the whole text also fails on a missing or extra key, which separate lookups would
  // not notice.
  EXPECT_EQ(json::to_json_text(metadata),
            R"({"byte_length":13,"file_format":"markdown","import_details":{},"import_message":null,)"
            R"("media_type":"text/markdown","source_asset_id":")" +
                asset_id + R"(","source_filename":"Notes.md","text_status":"ready"})");

  auto versions = body_of(call("GET", "/documents/" + member(document, "id").as_string() + "/versions"));
  ASSERT_EQ(versions.as_array().size(), 1u);
  EXPECT_EQ(member(versions.as_array()[0], "reason").as_string(), "import");

  // HEAD must give the same status and headers as GET, with an empty body. No disposition, cache
  // or modification header is expected from either.
  for (std::string method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    auto served = call(method, "/assets/" + asset_id);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, method == "GET" ? "# Title\n\nbody" : "");
    EXPECT_EQ(served.header("content-type"), "text/markdown");
    EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(served.header("content-security-policy"), kSandbox);
    EXPECT_EQ(served.header("content-disposition"), std::nullopt);
    EXPECT_EQ(served.header("cache-control"), std::nullopt);
    EXPECT_EQ(served.header("last-modified"), std::nullopt);
  }
}

TEST_F(ImportsTest, EachFormatImportsAndKeepsItsOriginalByteForByte) {
  struct Case {
    std::string filename, media_type, bytes;
    // recorded_media_type is what the service stores and serves, which may differ from the
    // media_type that the upload claims.
    std::string_view kind, text_status, recorded_media_type;
    std::string_view message_start;  // empty: message null
  };
  // The upper-case .PDF is recognised despite its generic media type, and "shot" has no extension,
  // so its media type decides. Files that cannot be converted, such as the broken notebook and the
  // zip bomb, still answer 201 with text_status "error" and a message. The strings holding NUL
  // bytes are given explicit lengths, 10 and 3, because a std::string made from a bare literal
  // stops at the first NUL.
  const Case cases[] = {
      {"Report.PDF", "application/octet-stream", qw::test::read_convert_fixture("three_pages.pdf"), "pdf", "ready",
       "application/pdf", ""},
      {"w.docx", "", qw::test::read_convert_fixture("tabs_breaks.docx"), "document", "ready", "application/octet-stream",
       ""},
      {"shot", "image/png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image", "image", "image/png", ""},
      {"nb.ipynb", "", "{\"cells\":{}}", "document", "error", "application/x-ipynb+json", "Notebook 需要 cells 数组"},
      {"data.bin", "application/octet-stream", std::string("\0\1\2", 3), "document", "attachment",
       "application/octet-stream", "原始文件已保存"},
      {"bomb.docx", "", qw::test::read_convert_fixture("zip_bomb.docx"), "document", "error", "application/octet-stream",
       "Word XML：entry inflates to more than 268435456 bytes"},
      {"empty.md", "", "", "document", "ready", "text/markdown", ""},
  };
  std::string ws = new_workspace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    auto reply = import(ws, upload_body(c.filename, c.media_type, c.bytes));
    ASSERT_EQ(reply.status, 201) << reply.body;
    json::Value answer = body_of(reply);
    const json::Value& document = member(answer, "document");
    EXPECT_EQ(member(document, "kind").as_string(), c.kind);
    EXPECT_EQ(member(answer, "text_status").as_string(), c.text_status);
    EXPECT_EQ(member(member(document, "metadata"), "text_status").as_string(), c.text_status);
    if (c.message_start.empty()) {
      EXPECT_TRUE(member(answer, "message").is_null());
    } else {
      EXPECT_TRUE(member(answer, "message").as_string().starts_with(c.message_start)) << reply.body;
    }
    const json::Value& asset = member(answer, "asset");
    EXPECT_EQ(member(asset, "byte_length").as_unsigned(), c.bytes.size());
    EXPECT_EQ(member(asset, "media_type").as_string(), c.recorded_media_type);
    // substr(4) drops the leading "/api", so "/api/assets/x" becomes "/assets/x".
    auto served = call("GET", member(asset, "url").as_string().substr(4));
    EXPECT_EQ(served.status, 200);
    // A plain comparison inside EXPECT_TRUE keeps whole binary files out of the failure output,
    // which EXPECT_EQ would print.
    EXPECT_TRUE(served.body == c.bytes) << "the served bytes differ from the upload";
    EXPECT_EQ(served.header("content-type"), c.recorded_media_type);
    EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(served.header("content-security-policy"), kSandbox);
  }
  // One permanent asset for each case, seven in all, including those whose text could not be read.
  EXPECT_EQ(count("SELECT count(*) FROM assets WHERE temporary=0"), static_cast<std::int64_t>(std::size(cases)));
}

// Form texts whose bytes are not UTF-8 are stored as the answer shows them, with U+FFFD, so the
// workspace stays readable.
TEST_F(ImportsTest, FormTextsThatAreNotUtf8AreStoredRepaired) {
  struct Case {
    std::string filename, media_type, bytes;
    std::string_view title, recorded_media_type;
  };
  // 0xFF and 0xFE can never occur in UTF-8, and each becomes one U+FFFD. In the second case 0xC3
  // starts a two-byte sequence that the quote does not continue, so the claimed type is dropped
  // and the type found for the text is recorded instead.
  const Case cases[] = {
      {"\xFF\xFE.txt", "text/plain", "alpha", "\uFFFD\uFFFD.txt", "text/plain"},
      // Not taken as the media type: no header could serve the asset back with it.
      {"data.bin", "application/x-data; v=\"\xC3\"", "alpha", "data.bin", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case has a workspace of its own, so the search for "alpha" cannot find the document of
    // the other case.
    std::string ws = new_workspace();
    auto reply = import(ws, upload_body(c.filename, c.media_type, c.bytes));
    ASSERT_EQ(reply.status, 201) << reply.body;
    json::Value answer = body_of(reply);
    const json::Value& document = member(answer, "document");
    EXPECT_EQ(member(document, "title").as_string(), c.title);
    EXPECT_EQ(member(member(document, "metadata"), "source_filename").as_string(), c.title);
    EXPECT_EQ(member(member(document, "metadata"), "media_type").as_string(), c.recorded_media_type);
    EXPECT_EQ(member(member(answer, "asset"), "media_type").as_string(), c.recorded_media_type);
    EXPECT_EQ(call("GET", member(member(answer, "asset"), "url").as_string().substr(4)).status, 200);
    // An empty list means that the repair took place before storing. The reads below would look
    // the same if it happened only on the way out.
    EXPECT_EQ(stored_texts_not_utf8(), std::vector<std::string>{});
    std::string id = member(document, "id").as_string();
    expect_reads_show(ws,
                      {"/workspaces/" + ws, "/workspaces/" + ws + "/search?q=alpha", "/workspaces/" + ws + "/export",
                       "/documents/" + id, "/documents/" + id + "/versions"},
                      c.title);
  }
}

// The same texts as an earlier build stored them, bytes and all: every read repairs them.
TEST_F(ImportsTest, TextsStoredUncheckedReadRepaired) {
  std::string ws = new_workspace();
  auto reply = import(ws, upload_body("n.txt", "text/plain", "alpha"));
  ASSERT_EQ(reply.status, 201) << reply.body;
  std::string id = member(member(body_of(reply), "document"), "id").as_string();
  // 0xFF 0xFE ".txt", as text.
  const std::string raw = "CAST(x'fffe2e747874' AS TEXT)";
  // Writes the same bytes into each place that holds the file name: the document's title and
  // metadata, its version and its asset. SQLite does not check text for UTF-8, so they are stored
  // unchanged.
  run_sql("UPDATE documents SET title=" + raw + ", metadata=json_set(metadata,'$.source_filename'," + raw + ");" +
          "UPDATE document_versions SET title=" + raw + "; UPDATE assets SET filename=" + raw + ";");
  // Confirms that the raw bytes really are in the tables. Otherwise the reads below could pass
  // without repairing anything.
  EXPECT_EQ(stored_texts_not_utf8(),
            (std::vector<std::string>{"assets.filename", "document_versions.title", "documents.title",
                                      "documents.metadata"}));
  expect_reads_show(ws,
                    {"/workspaces/" + ws, "/workspaces/" + ws + "/search?q=alpha", "/workspaces/" + ws + "/export",
                     "/documents/" + id, "/documents/" + id + "/versions"},
                    "\uFFFD\uFFFD.txt");
}

TEST_F(ImportsTest, UnknownWorkspaceLeavesNothingBehind) {
  auto reply = import("no-such-workspace", upload_body("a.txt", "text/plain", "x"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, error_body("not_found", "未找到记录"));
  EXPECT_EQ(count("SELECT count(*) FROM assets"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);
}

TEST_F(ImportsTest, FailedDocumentInsertRollsTheAssetBack) {
  std::string ws = new_workspace();
  // Counts the workspaces that have not been touched since they were created. The same count after
  // the failed import shows that the workspace's updated_at did not move either.
  const std::int64_t before = count("SELECT count(*) FROM workspaces WHERE updated_at=created_at");
  // Refuses the version row, so the import cannot complete. The counts below show that neither the
  // asset nor the document is left behind without it.
  run_sql("CREATE TRIGGER fail_version BEFORE INSERT ON document_versions BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  auto reply = import(ws, upload_body("a.txt", "text/plain", "x"));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(count("SELECT count(*) FROM assets"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM documents"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE updated_at=created_at"), before);
}

TEST_F(ImportsTest, UploadFailures) {
  std::string ws = new_workspace();
  // A type that is not multipart has no boundary, so the request is refused with a plain-text 400
  // before any form field is looked for.
  auto plain = call("POST", "/workspaces/" + ws + "/imports", "x", "text/plain");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "Invalid `boundary` for `multipart/form-data` request");

  // Only the closing delimiter: a well-formed form with no parts, hence 422 for the missing field
  // rather than 400.
  auto missing = import(ws, "--B0undary--\r\n");
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, error_body("invalid_input", "缺少 file 字段"));

  // file_part leaves the form open and upload_body adds a second part and the end, which gives two
  // file fields in one valid form.
  auto two = import(ws, file_part("a.txt", "", "a") + upload_body("b.txt", "", ""));
  EXPECT_EQ(two.status, 422);
  EXPECT_EQ(two.body, error_body("invalid_input", "每次导入一个文件"));

  // The part is never followed by a delimiter, so the form ends too early and counts as malformed.
  auto malformed = import(ws, file_part("a.txt", "", "a"));
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(malformed.body, error_body("invalid_input", "Error parsing `multipart/form-data` request"));

  // The file part is complete, but the whole body passes max_request_bytes (1 MiB here).
  auto large = import(ws, upload_body("a.txt", "", "x") + std::string(1 << 20, 'p'));
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.body,
            error_body("upload_too_large", "上传请求超过服务配置上限，请缩小当前批次或调整 max_request_bytes"));
  // Checked once at the end, for all the refused uploads above.
  EXPECT_EQ(count("SELECT count(*) FROM assets"), 0);
}

TEST_F(ImportsTest, ServedMediaTypesAsStored) {
  std::string ws = new_workspace();
  // Rows are inserted directly to get media types that an upload might not produce: one with a
  // quoted parameter, an empty one, and one with a line feed in the middle, made with char(10).
  run_sql("INSERT INTO assets VALUES ('a1','" + ws + "','x.html','text/html; charset=\"utf-8\"',x'3c623e',"
          "'2026-01-01T00:00:00.000Z',1);"
          "INSERT INTO assets VALUES ('a2','" + ws + "','e','',x'','2026-01-01T00:00:00.000Z',0);"
          "INSERT INTO assets VALUES ('a3','" + ws + "','bad','text/plain' || char(10) || 'x: y',x'00',"
          "'2026-01-01T00:00:00.000Z',0);");
  auto html = call("GET", "/assets/a1");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body, "<b>");
  // The stored type is sent exactly as it is, quotes included.
  EXPECT_EQ(html.header("content-type"), "text/html; charset=\"utf-8\"");
  EXPECT_EQ(html.header("content-security-policy"), kSandbox);

  // An empty body and an empty media type are still served with 200. nosniff matters here, as it
  // tells the browser not to guess a type from the bytes.
  auto empty = call("GET", "/assets/a2");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.header("x-content-type-options"), "nosniff");

  // A header value cannot contain a line feed, so the stored type cannot be sent. The answer is
  // the general internal error instead of a reply with an extra "x: y" header.
  auto bad = call("GET", "/assets/a3");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));

  auto none = call("GET", "/assets/nothing");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, error_body("not_found", "未找到记录"));
}

}  // namespace
}  // namespace qw::api::test
