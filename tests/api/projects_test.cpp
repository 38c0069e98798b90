/*
 * Drives the project routes over HTTP: capabilities, creating and listing projects, paging through
 * entries, and batch imports. SetUp makes a workspace and a project named Notes, and import()
 * posts a list of parts as one multipart body, manifest first unless a test breaks that on
 * purpose. Results are checked in two ways: through the reply, and through rows() reading the
 * database file directly. Tests of refused or failed imports take state() before and after, so
 * that a partial write shows up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "db/test_support.h"
#include "json/writer.h"

namespace qw::api::test {
namespace {

constexpr std::string_view kMultipartType = "multipart/form-data; boundary=B0undary";

struct Part {
  std::string name;  // empty: no name parameter
  std::string bytes;
  std::string headers;  // extra header lines, each ending in CRLF
};

std::string multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& part : parts) {
    body += "--B0undary\r\nContent-Disposition: form-data";
    // A part without a name loses its filename as well, and a named part, the manifest included,
    // claims to be upload.bin. Tests rely on that filename having no effect on what is stored.
    if (!part.name.empty()) body += "; name=\"" + part.name + "\"; filename=\"upload.bin\"";
    // The first CRLF ends the disposition line and the second makes the blank line before the
    // bytes, so extra headers must bring their own line ends. With no headers the two CRLFs meet
    // and the part starts its content at once.
    body += "\r\n" + part.headers + "\r\n" + part.bytes + "\r\n";
  }
  return body + "--B0undary--\r\n";
}

Part manifest(std::string json) { return {"manifest", std::move(json), ""}; }

class ProjectsTest : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    workspace_ = new_workspace();
    // The spaces around the name are deliberate: reads expect "Notes", and the titles of imported
    // documents start with that trimmed name.
    auto created = call("POST", "/workspaces/" + workspace_ + "/projects", R"({"name":" Notes "})");
    ASSERT_EQ(created.status, 201) << created.body;
    project_ = member(body_of(created), "id").as_string();
  }

  // An empty project id stands for the project made in SetUp, so this helper cannot post to an
  // empty id.
  qw::test::Reply import(const std::vector<Part>& parts, std::string project = "") {
    return call("POST", "/projects/" + (project.empty() ? project_ : project) + "/imports", multipart(parts),
                std::string(kMultipartType));
  }

  std::vector<std::string> rows(const std::string& sql) { return db::testing::query_rows(dir_.file("db.sqlite"), sql); }

  // Everything an import may write.
  std::vector<std::string> state() {
    // The counts show rows that were added, and the updated_at values show a project or workspace
    // that was touched even though no row was added.
    return rows("SELECT 'entries',COUNT(*) FROM project_entries UNION ALL SELECT 'documents',COUNT(*) FROM documents "
                "UNION ALL SELECT 'assets',COUNT(*) FROM assets UNION ALL SELECT updated_at,'' FROM projects "
                "UNION ALL SELECT updated_at,'' FROM workspaces");
  }

  std::vector<std::string> statuses(const qw::test::Reply& reply) {
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the early return below keeps an error body from being read as results.
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::vector<std::string> found;
    if (reply.status != 200) return found;
    json::Value answer = body_of(reply);
    for (const json::Value& result : member(answer, "results").as_array()) {
      found.push_back(member(result, "path").as_string() + ":" + member(result, "status").as_string());
    }
    return found;
  }

  std::string workspace_;
  std::string project_;
};

TEST_F(ProjectsTest, Capabilities) {
  auto reply = call("GET", "/imports/capabilities");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"batch_upload":true,"formats":["markdown","note","json","jsonl","yaml","toml","csv","tsv",)"
            R"("source_code","ipynb","docx","xlsx","xls","xlsm","xlsb","ods","pptx","ppt","pptm","ppsx","pdf",)"
            R"("image","text","attachment"],"max_archive_bytes":268435456,"max_request_bytes":1048576,)"
            R"("pdf_text":"builtin","project_page_size":200,"projects":true,"relative_paths":true,)"
            R"("text_encodings":["utf-8","utf-16-bom"]})");
}

TEST_F(ProjectsTest, CreateListAndRead) {
  auto read = call("GET", "/projects/" + project_);
  ASSERT_EQ(read.status, 200);
  // A single project is written with id first, while the list further down is written with its
  // keys sorted, so the two expected texts cannot be built the same way.
  EXPECT_TRUE(read.body.starts_with(R"({"id":")" + project_ + R"(","workspace_id":")" + workspace_ +
                                    R"(","name":"Notes","created_at":")"))
      << read.body;
  // Three kinds of blank: nothing, a space followed by the JSON escape for a tab (the C++ literal
  // holds a backslash and a t), and the UTF-8 bytes of U+3000, the ideographic space. Trimming
  // therefore has to know more than ASCII.
  for (std::string name : {"", " \\t", "\xe3\x80\x80"}) {
    SCOPED_TRACE(name);
    // Refused before the workspace is looked up.
    auto blank = call("POST", "/workspaces/nope/projects", R"({"name":")" + name + R"("})");
    EXPECT_EQ(blank.status, 422);
    EXPECT_EQ(blank.body, error_body("invalid_input", "请输入项目名称"));
  }
  EXPECT_EQ(call("POST", "/workspaces/nope/projects", R"({"name":"x"})").status, 404);
  EXPECT_EQ(call("GET", "/workspaces/nope/projects").status, 404);
  EXPECT_EQ(call("GET", "/projects/nope").body, error_body("not_found", "未找到记录"));
  EXPECT_EQ(call("GET", "/workspaces/" + new_workspace("empty") + "/projects").body, "[]");

  // The one file holds five bytes, which gives byte_length 5 and file_count 1 in the list below.
  // The folders a and a/b add nothing to either number.
  ASSERT_EQ(import({manifest(R"({"directories":["a/b"],"files":[{"field":"f","path":"a/x.md"}]})"),
                    {"f", "12345", ""}})
                .status,
            200);
  // A project with folders but no files must still be listed, with zeros, and not vanish because
  // there is nothing to add up.
  auto folders_only = call("POST", "/workspaces/" + workspace_ + "/projects", R"({"name":"Folders"})");
  std::string second = member(body_of(folders_only), "id").as_string();
  ASSERT_EQ(import({manifest(R"({"directories":["x/y"]})")}, second).status, 200);
  auto listed = call("GET", "/workspaces/" + workspace_ + "/projects");
  ASSERT_EQ(listed.status, 200);
  EXPECT_TRUE(listed.body.starts_with(R"([{"byte_length":5,"file_count":1,"project":{"created_at":")")) << listed.body;
  EXPECT_NE(listed.body.find(R"(},{"byte_length":0,"file_count":0,"project":{"created_at":")"), std::string::npos)
      << listed.body;
  EXPECT_NE(listed.body.find(R"("id":")" + second + R"(","name":"Folders","updated_at":")"), std::string::npos);
}

TEST_F(ProjectsTest, EntryPagingFollowsTheCursorToTheEnd) {
  // The folders are sent out of order so that the sorted pages below prove the route sorts. "d" is
  // not listed itself: it comes into being as the parent of the other three.
  ASSERT_EQ(import({manifest(R"({"directories":["d/c","d/a","d/b","e"]})")}).status, 200);
  auto page = [&](std::string query) { return body_of(call("GET", "/projects/" + project_ + "/entries?" + query)); };
  auto paths = [](const json::Value& answer) {
    std::vector<std::string> found;
    for (const json::Value& entry : member(answer, "entries").as_array()) found.push_back(member(entry, "path").as_string());
    return found;
  };
  // Exactly `limit` children: all of them, no cursor.
  json::Value all = page("parent=d&limit=3");
  EXPECT_EQ(paths(all), (std::vector<std::string>{"d/a", "d/b", "d/c"}));
  EXPECT_TRUE(member(all, "next_cursor").is_null());
  // `limit` + 1 children: a cursor at the last one kept, then the rest.
  json::Value first = page("parent=d&limit=2");
  EXPECT_EQ(paths(first), (std::vector<std::string>{"d/a", "d/b"}));
  EXPECT_EQ(member(first, "next_cursor").as_string(), "d/b");
  // The cursor is the path of the last entry already delivered and is exclusive: after=d/b starts
  // at d/c and does not repeat d/b.
  json::Value second = page("parent=d&limit=2&after=d/b");
  EXPECT_EQ(paths(second), (std::vector<std::string>{"d/c"}));
  EXPECT_TRUE(member(second, "next_cursor").is_null());
  // The top, a normalised parent, an after past the end, a huge limit.
  EXPECT_EQ(paths(page("")), (std::vector<std::string>{"d", "e"}));
  // Decoded, the parent is a dot, a backslash, d and two slashes. Backslashes count as separators,
  // and the dot and the empty segments fall away, which leaves "d".
  json::Value normalised = page("parent=.%5Cd%2F%2F");
  EXPECT_EQ(member(normalised, "parent").as_string(), "d");
  EXPECT_EQ(paths(normalised).size(), 3u);
  EXPECT_TRUE(paths(page("parent=d&after=zz")).empty());
  EXPECT_EQ(paths(page("parent=nothing")).size(), 0u);
  EXPECT_EQ(paths(page("parent=d&limit=100000")).size(), 3u);
  // limit + 1 must still bind as a signed 64-bit integer; the sum saturates instead of wrapping to 0.
  EXPECT_EQ(paths(page("parent=d&limit=9223372036854775806")).size(), 3u);
  // Both values parse as a limit but fail later. The first plus one is just above the largest
  // signed 64-bit integer, and the second is the largest unsigned one, where the sum stays put.
  // Neither can be bound, so the answer is the general internal error.
  for (std::string limit : {"9223372036854775807", "18446744073709551615"}) {
    EXPECT_EQ(call("GET", "/projects/" + project_ + "/entries?limit=" + limit).body,
              error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  }

  auto text = call("GET", "/projects/" + project_ + "/entries?parent=d&limit=1").body;
  // A folder entry carries neither an asset nor a document, so both ids are null and its length is
  // zero.
  EXPECT_TRUE(text.starts_with(R"({"entries":[{"asset_id":null,"byte_length":0,"document_id":null,)")) << text;
  EXPECT_NE(text.find(R"("next_cursor":"d/a","parent":"d","project":{"created_at":")"), std::string::npos) << text;
}

TEST_F(ProjectsTest, EntryListingChecksInOrder) {
  struct Case {
    std::string target;
    long status;
    std::string body;
  };
  // The project in these targets does not exist, so the error that comes back tells how far the
  // checks got. With parent=.. and limit=0 together the path is reported, with limit=0 alone the
  // limit is, and only a query that passes both reaches the 404.
  const Case cases[] = {
      // The parent before the limit, both before the project.
      {"/projects/nope/entries?parent=..&limit=0", 422, error_body("invalid_input", "请使用项目内相对路径")},
      {"/projects/nope/entries?parent=.", 422, error_body("invalid_input", "文件或子目录路径为空")},
      {"/projects/nope/entries?limit=0", 422, error_body("invalid_input", "每页数量需要大于零")},
      {"/projects/nope/entries", 404, error_body("not_found", "未找到记录")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto reply = call("GET", c.target);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  // A limit that is no number fails while the query is parsed and gives 400, unlike limit=0, which
  // parses and is then refused with 422.
  EXPECT_EQ(call("GET", "/projects/" + project_ + "/entries?limit=x").status, 400);
}

TEST_F(ProjectsTest, ManifestErrorsInOrder) {
  struct Case {
    std::string name;
    std::string body;  // a whole multipart body
    long status;
    std::string message;
  };
  const std::string manifest_a = R"({"files":[{"field":"f","path":"a.md"}]})";
  // Rows that combine two faults pin down which one is reported. In "repeated path" the two
  // spellings differ only in the separator: docs\a.md is normalised to docs/a.md before the
  // comparison, so they collide. In "part twice" the first f uses up its manifest item, which
  // leaves the second f without one.
  const Case cases[] = {
      {"no part", "--B0undary--\r\n", 422, "请先提供 manifest 字段"},
      {"malformed", "--B0undary\r\nno colon\r\n\r\nx", 400, "Error parsing `multipart/form-data` request"},
      {"file part first", multipart({{"f", "x", ""}, manifest(manifest_a)}), 422, "首个字段需要是 manifest"},
      {"nameless first", multipart({{"", "x", ""}}), 422, "首个字段需要是 manifest"},
      {"not JSON", multipart({manifest("{")}), 422, "导入清单："},
      // The path is refused before the malformed rest of the body is looked at.
      {"bad path",
       "--B0undary\r\nContent-Disposition: form-data; name=\"manifest\"\r\n\r\n"
       R"({"files":[{"field":"f","path":"../x.txt"}]})"
       "\r\n--B0undary\r\nbroken",
       422, "请使用项目内相对路径"},
      {"repeated path", multipart({manifest(R"({"files":[{"field":"f","path":"docs\\a.md"},{"field":"g","path":"docs/a.md"}]})")}),
       422, "同批文件的路径与字段标识需要唯一"},
      {"repeated field", multipart({manifest(R"({"files":[{"field":"f","path":"a"},{"field":"f","path":"b"}]})")}), 422,
       "同批文件的路径与字段标识需要唯一"},
      {"bad folder", multipart({manifest(R"({"directories":["C:"]})")}), 422, "请使用项目内相对路径"},
      {"unlisted part", multipart({manifest(manifest_a), {"g", "x", ""}}), 422, "文件字段缺少对应清单项"},
      {"part twice", multipart({manifest(manifest_a), {"f", "x", ""}, {"f", "y", ""}}), 422, "文件字段缺少对应清单项"},
      {"nameless part", multipart({manifest(R"({"files":[{"field":"","path":"a"}]})"), {"", "x", ""}, {"", "y", ""}}),
       422, "文件字段缺少对应清单项"},
      {"missing part", multipart({manifest(manifest_a)}), 422, "清单中的文件字段缺失，请重新上传该批文件"},
  };
  std::vector<std::string> before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bodies are posted as raw text instead of through import(), because some of them are
    // broken in ways a list of parts cannot express.
    auto reply = call("POST", "/projects/" + project_ + "/imports", c.body, std::string(kMultipartType));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    std::string message = member(member(body_of(reply), "error"), "message").as_string();
    // Only the start is compared, since the row for a manifest that is not JSON gives just the
    // fixed beginning of its message.
    EXPECT_TRUE(message.starts_with(c.message)) << message;
  }
  // Compared once after the whole table: no row may have left anything behind, not even those
  // whose manifest was valid and whose parts were wrong.
  EXPECT_EQ(state(), before);
  // Without a boundary the body cannot be split at all, and this refusal is plain text instead of
  // the JSON error object.
  EXPECT_EQ(call("POST", "/projects/" + project_ + "/imports", "x", "text/plain").body,
            "Invalid `boundary` for `multipart/form-data` request");
}

TEST_F(ProjectsTest, PartsAreImportedInBodyOrderUnderTheManifestName) {
  // The parts arrive in the opposite order to the manifest, so the order of the results tells
  // which of the two the import follows. The second path is written with a backslash and comes
  // back with a slash.
  auto reply = import({manifest(R"({"files":[{"field":"f1","path":"notes/one.md"},{"field":"f2","path":"b\\readme.md"}]})"),
                       {"f2", "# two", ""},
                       {"f1", "# one", "Content-Type: text/plain\r\n"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(statuses(reply), (std::vector<std::string>{"b/readme.md:imported", "notes/one.md:imported"}));
  // The part's own name upload.bin and its missing type play no part: the path makes it Markdown.
  EXPECT_EQ(rows("SELECT a.filename,a.media_type,e.text_status FROM project_entries e JOIN assets a ON a.id=e.asset_id "
                 "ORDER BY e.path"),
            (std::vector<std::string>{"readme.md|text/markdown|ready", "one.md|text/markdown|ready"}));
  // A title is the project name, a slash and the normalised path. Sorting by title as well keeps
  // the order fixed when both documents carry the same creation time.
  EXPECT_EQ(rows("SELECT title FROM documents ORDER BY created_at,title"),
            (std::vector<std::string>{"Notes/b/readme.md", "Notes/notes/one.md"}));
}

TEST_F(ProjectsTest, ManifestTextFollowsItsByteOrderMark) {
  std::string json = R"({"files":[{"field":"f","path":"é.md"}]})";
  // FF FE is the byte order mark of little-endian UTF-16, so in the loop below each code unit is
  // written low byte first, followed by a zero byte.
  std::string utf16 = "\xff\xfe";
  for (std::size_t i = 0; i < json.size();) {
    // Only ASCII and "é" (C3 A9, U+00E9) occur.
    if (static_cast<unsigned char>(json[i]) == 0xC3) {
      // The two UTF-8 bytes of "é" become the single unit 00E9, stored as E9 00, which is why the
      // index moves by two here. The zero is appended as a character, because appending the
      // literal "\0" would add nothing.
      utf16 += "\xe9";
      utf16 += '\0';
      i += 2;
    } else {
      utf16 += json[i++];
      utf16 += '\0';
    }
  }
  // The header claims UTF-8 while the bytes are UTF-16, so the import succeeds only if the byte
  // order mark outranks the declared charset.
  auto reply = import({{"manifest", utf16, "Content-Type: application/json; charset=utf-8\r\n"}, {"f", "x", ""}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(statuses(reply), (std::vector<std::string>{"é.md:imported"}));
}

// A manifest path and a part name whose bytes are not UTF-8 are stored with U+FFFD, so the
// workspace and the project stay readable; a media type no header could carry is not taken.
TEST_F(ProjectsTest, FormTextsThatAreNotUtf8AreStoredRepaired) {
  // The broken byte FF stands in the manifest's field as well as in the part's name, and the two
  // still have to match. The media type of the other part ends in a lone C3, an unfinished UTF-8
  // sequence, so data.bin is stored as plain text instead.
  auto reply = import({manifest("{\"files\":[{\"field\":\"f\xFF\",\"path\":\"notes/\xFF.md\"},"
                                "{\"field\":\"d\",\"path\":\"data.bin\"}]}"),
                       {"f\xFF", "# alpha", ""},
                       {"d", "alpha", "Content-Type: application/x-data; v=\"\xC3\"\r\n"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(statuses(reply), (std::vector<std::string>{"notes/\uFFFD.md:imported", "data.bin:imported"}));
  EXPECT_EQ(rows("SELECT a.filename,a.media_type FROM project_entries e JOIN assets a ON a.id=e.asset_id "
                 "ORDER BY e.path"),
            (std::vector<std::string>{"data.bin|text/plain; charset=utf-8", "\uFFFD.md|text/markdown"}));
  EXPECT_EQ(stored_texts_not_utf8(), std::vector<std::string>{});
  std::vector<std::string> targets = {"/workspaces/" + workspace_, "/workspaces/" + workspace_ + "/search?q=alpha",
                                      "/workspaces/" + workspace_ + "/export",
                                      "/projects/" + project_ + "/entries?parent=notes"};
  // The path shows in the document of notes/\uFFFD.md and its versions.
  std::vector<std::string> ids = rows("SELECT id FROM documents ORDER BY title");
  ASSERT_EQ(ids.size(), 2u);
  targets.insert(targets.end(), {"/documents/" + ids[1], "/documents/" + ids[1] + "/versions"});
  expect_reads_show(workspace_, targets, "\uFFFD");
}

TEST_F(ProjectsTest, ReimportAndConflictsAsResults) {
  // x is listed both as a folder and as a file. The folder wins, and the file becomes a conflict
  // in the results while a.md is still imported and the request answers 200.
  std::string body = R"({"directories":["x"],"files":[{"field":"a","path":"a.md"},{"field":"b","path":"x"}]})";
  auto first = import({manifest(body), {"a", "one", ""}, {"b", "two", ""}});
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(statuses(first), (std::vector<std::string>{"a.md:imported", "x:conflict"}));
  EXPECT_NE(first.body.find(R"({"error":{"code":"path_conflict","details":null,"message":"此路径已保存为目录"},)"
                            R"("path":"x","status":"conflict"})"),
            std::string::npos)
      << first.body;
  std::string document = rows("SELECT document_id FROM project_entries WHERE path='a.md'")[0];

  auto again = import({manifest(R"({"files":[{"field":"a","path":"a.md"}]})"), {"a", "one", ""}});
  EXPECT_EQ(statuses(again), (std::vector<std::string>{"a.md:unchanged"}));

  // The edit moves the document to version 2. New bytes without an expected_version are then
  // refused for that file, and the error details carry the current version so that the client can
  // send it next time.
  auto edited = call("PATCH", "/documents/" + document, R"({"expected_version":1,"title":"mine"})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  auto conflict = import({manifest(R"({"files":[{"field":"a","path":"a.md"}]})"), {"a", "changed", ""}});
  EXPECT_EQ(statuses(conflict), (std::vector<std::string>{"a.md:conflict"}));
  EXPECT_NE(conflict.body.find(R"({"error":{"code":"version_conflict","details":{"current_version":2},)"
                               R"("message":"内容已更新，请读取当前版本后提交"})"),
            std::string::npos)
      << conflict.body;
  auto named = import({manifest(R"({"files":[{"field":"a","path":"a.md","expected_version":2}]})"), {"a", "changed", ""}});
  EXPECT_EQ(statuses(named), (std::vector<std::string>{"a.md:updated"}));
  // Naming version 2 lets the import write version 3, and the title set by hand survives it.
  EXPECT_EQ(rows("SELECT current_version,title FROM documents WHERE id='" + document + "'"),
            (std::vector<std::string>{"3|mine"}));
}

TEST_F(ProjectsTest, ANamelessPartIsTheEmptyField) {
  // multipart() leaves out the name parameter when the name is empty, and such a part is matched
  // with the manifest item whose field is the empty string.
  auto reply = import({manifest(R"({"files":[{"field":"","path":"a.md"}]})"), {"", "x", ""}});
  EXPECT_EQ(statuses(reply), (std::vector<std::string>{"a.md:imported"}));
}

TEST_F(ProjectsTest, AListedFolderStoredAsAFileFailsTheRequest) {
  ASSERT_EQ(import({manifest(R"({"files":[{"field":"a","path":"a"}]})"), {"a", "x", ""}}).status, 200);
  std::vector<std::string> before = state();
  // "a" is already a file, so a/b cannot be created under it. Unlike a file that meets a folder,
  // this fails the request as a whole, and neither the folder "new" nor c.md may remain.
  auto reply = import({manifest(R"({"directories":["new","a/b"],"files":[{"field":"c","path":"c.md"}]})"),
                       {"c", "y", ""}});
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(reply.body, error_body("path_conflict", "a 已保存为文件"));
  EXPECT_EQ(state(), before);
}

TEST_F(ProjectsTest, AnEmptyManifestMovesTheProjectOnly) {
  // "old" is no timestamp the route could write, so a changed value proves that the import moved
  // the time even with nothing to import.
  run_sql("UPDATE projects SET updated_at='old'");
  auto reply = import({manifest("{}")});
  ASSERT_EQ(reply.status, 200) << reply.body;
  json::Value answer = body_of(reply);
  EXPECT_TRUE(member(answer, "results").as_array().empty());
  std::string stored = rows("SELECT updated_at FROM projects")[0];
  EXPECT_NE(stored, "old");
  EXPECT_EQ(member(member(answer, "project"), "updated_at").as_string(), stored);
}

TEST_F(ProjectsTest, StorageFailureRollsBackTheWholeBatch) {
  // The trigger lets a.md through and aborts on b.md, so the failure strikes when part of the
  // batch has already been written. The unchanged state below shows that a.md went away with the
  // rest.
  run_sql("CREATE TRIGGER fail_second BEFORE INSERT ON project_entries WHEN NEW.path='b.md' "
          "BEGIN SELECT RAISE(ABORT,'injected'); END");
  std::vector<std::string> before = state();
  auto reply = import({manifest(R"({"files":[{"field":"a","path":"a.md"},{"field":"b","path":"b.md"},)"
                                R"({"field":"c","path":"c.md"}]})"),
                       {"a", "1", ""},
                       {"b", "2", ""},
                       {"c", "3", ""}});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(state(), before);
}

TEST_F(ProjectsTest, UnknownProjectAfterTheBody) {
  std::vector<std::string> before = state();
  auto reply = import({manifest(R"({"files":[{"field":"a","path":"a.md"}]})"), {"a", "1", ""}}, "nope");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, error_body("not_found", "未找到记录"));
  // The body is still checked first.
  EXPECT_EQ(import({manifest(R"({"files":[{"field":"a","path":"a.md"}]})")}, "nope").status, 422);
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace qw::api::test
