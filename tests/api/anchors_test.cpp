/*
 * Checks over HTTP how an excerpt of a document version becomes an anchor, and where that anchor
 * points after the document has changed. The fixture stores one document in each of two workspaces
 * and moves the first to a second version, so requests can name a current version, an older one or
 * a foreign document. Creation is checked first for placement and context, then for refusals, and
 * the last test resolves anchors after an edit. Expected bodies are mostly compared as exact text,
 * so the order of JSON keys matters as well as the values.
 */
#include "api/anchors.h"

#include <gtest/gtest.h>

#include "api_fixture.h"

namespace qw::api::test {
namespace {

// One character that takes four UTF-8 bytes but two UTF-16 units. Text behind it starts at offset
// 2, which tells UTF-16 counting apart from counting bytes (4) or characters (1).
const std::string kEmoji = "\xF0\x9F\x98\x80";

// Each repeat adds three bytes but a single UTF-16 unit, so a mix-up of byte and UTF-16 offsets
// shows in the results.
std::string han(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xE4\xB8\x80";  // U+4E00
  return text;
}

class AnchorRoutes : public ApiFixture {
 protected:
  // The base SetUp must run first, since it starts the server that the requests below talk to.
  void SetUp() override {
    ApiFixture::SetUp();
    ws_ = new_workspace("a");
    other_ws_ = new_workspace("b");
    doc_ = member(new_document(ws_, R"({"title":"T","content":{"blocks":[)"
                                    R"({"id":"b1","text":"abc","page":2},{"id":"b2","text":"aaa"},)"
                                    R"({"id":"b3","text":"abab"},{"id":"b4","text":")" + kEmoji + R"(x"},)"
                                    R"({"id":"b5","text":")" + han(40) + R"("},{"id":"b6","text":"a   b"}]}})"),
                  "id")
               .as_string();
    // The patch replaces the whole content: version 2 holds only b7, while b1 to b6 exist only in
    // version 1, which input() names by default. Successful placements therefore read an older
    // version.
    EXPECT_EQ(call("PATCH", "/documents/" + doc_,
                   R"({"expected_version":1,"content":{"blocks":[{"id":"b7","text":"abc"}]}})")
                  .status,
              200);
    // This document also has a block b1 with "abc", so a refusal for it comes from the workspace
    // and not from a missing block or quote.
    other_doc_ = member(new_document(other_ws_, R"({"title":"O","content":{"blocks":[{"id":"b1","text":"abc"}]}})"),
                        "id")
                     .as_string();
  }

  qw::test::Reply anchor(const std::string& workspace, const std::string& body) {
    return call("POST", "/workspaces/" + workspace + "/anchors", body);
  }
  // `start` goes into the JSON unquoted, so a case can pass "2", "-1" or "null", and an empty one
  // leaves the key out. An empty `document` stands for doc_. Nothing is escaped, so quotes and
  // block ids must not hold quotation marks or backslashes.
  std::string input(const std::string& block, const std::string& quote, const std::string& start = "",
                    const std::string& document = "", int version = 1) {
    std::string body = R"({"document_id":")" + (document.empty() ? doc_ : document) + R"(","version":)" +
                       std::to_string(version) + R"(,"block_id":")" + block + R"(","quote":")" + quote + "\"";
    if (!start.empty()) body += R"(,"start_utf16":)" + start;
    return body + "}";
  }

  std::string ws_, other_ws_, doc_, other_doc_;
};

TEST_F(AnchorRoutes, CreatePlacesTheExcerpt) {
  struct Case {
    const char* name;
    std::string body;
    std::uint64_t start;
    std::string prefix, suffix;
  };
  // Occurrences are counted without overlap: "aa" in "aaa" counts once, at 0, and needs no offset.
  // Context is cut to 32 characters on each side: in 40 characters with the quote at 36, the
  // prefix keeps 32 of the 36 before it and the suffix has the 3 left after it.
  const Case kCases[] = {
      {"whole block", input("b1", "abc"), 0, "", ""},
      {"one occurrence without overlap", input("b2", "aa"), 0, "", "a"},
      {"offset singles out a repeated quote", input("b3", "ab", "2"), 2, "ab", ""},
      {"after a surrogate pair", input("b4", "x"), 2, kEmoji, ""},
      {"32 characters of context", input("b5", han(1), "36"), 36, han(32), han(3)},
      {"a quote of spaces", input("b6", "   "), 1, "a", "b"},
      {"an older version", input("b1", "b", "1"), 1, "a", "c"},
      {"start_utf16 null means not given", input("b1", "c", "null"), 2, "ab", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = anchor(ws_, c.body);
    ASSERT_EQ(reply.status, 201) << reply.body;
    json::Value created = body_of(reply);
    EXPECT_EQ(member(created, "start_utf16"), json::Value(c.start));
    EXPECT_EQ(member(created, "prefix").as_string(), c.prefix);
    EXPECT_EQ(member(created, "suffix").as_string(), c.suffix);
    EXPECT_EQ(member(created, "workspace_id").as_string(), ws_);
    EXPECT_EQ(member(created, "version"), json::Value(1));
    std::string id = member(created, "id").as_string();
    auto read = call("GET", "/anchors/" + id);
    EXPECT_EQ(read.status, 200);
    // Reading gives the same bytes as creating, so both answers must write the same fields in the
    // same order.
    EXPECT_EQ(read.body, reply.body);
    EXPECT_EQ(read.body.find(R"({"id":")" + id + R"(","workspace_id":)"), 0u);
  }
  json::Value with_page = body_of(anchor(ws_, input("b1", "a")));
  EXPECT_EQ(member(with_page, "page"), json::Value(2));
  json::Value without_page = body_of(anchor(ws_, input("b2", "aaa")));
  EXPECT_TRUE(member(without_page, "page").is_null());
  // member() gives null for an absent key too, so this find is what proves that "page" is present
  // and null.
  EXPECT_NE(without_page.find("page"), nullptr);
}

TEST_F(AnchorRoutes, CreateRefusals) {
  const std::string kMismatch = error_body("invalid_input", "选段与指定版本及偏移处的原文不一致");
  const std::string kNeedsOffset = error_body("invalid_input", "请提供选段的 UTF-16 偏移以明确来源位置");
  const std::string kNotFound = error_body("not_found", "未找到记录");
  struct Case {
    const char* name;
    std::string workspace;
    std::string body;
    long status;
    std::string want;
  };
  // Several cases hold two faults at once and fix which check answers first. An empty quote wins
  // over an unknown document, a foreign workspace over unknown version 9, and a missing block over
  // a bad offset. In "abab" the quote "ab" occurs at 0 and 2, so offset 1 is a mismatch.
  const Case kCases[] = {
      {"empty quote, before any lookup", "nope", input("b1", "", "", "nope"), 422,
       error_body("invalid_input", "引用片段不能为空")},
      {"unknown document", ws_, input("b1", "a", "", "nope"), 404, kNotFound},
      {"document of another workspace", ws_, input("b1", "a", "", other_doc_), 422,
       error_body("invalid_input", "文稿属于其他工作区")},
      {"unknown workspace", "nope", input("b1", "a"), 422, error_body("invalid_input", "文稿属于其他工作区")},
      {"another workspace before the version lookup", ws_, input("b1", "a", "", other_doc_, 9), 422,
       error_body("invalid_input", "文稿属于其他工作区")},
      {"unknown version", ws_, input("b1", "a", "", "", 9), 404, kNotFound},
      {"block only in another version", ws_, input("b7", "abc"), 422,
       error_body("invalid_input", "来源版本中缺少该文本块")},
      {"missing block before the offset check", ws_, input("b9", "abc", "7"), 422,
       error_body("invalid_input", "来源版本中缺少该文本块")},
      {"two occurrences", ws_, input("b3", "ab"), 422, kNeedsOffset},
      {"no occurrence", ws_, input("b1", "x"), 422, kNeedsOffset},
      {"offset elsewhere", ws_, input("b3", "ab", "1"), 422, kMismatch},
      {"offset inside a surrogate pair", ws_, input("b4", "x", "1"), 422, kMismatch},
      {"offset at the end", ws_, input("b1", "c", "3"), 422, kMismatch},
      {"offset past the end", ws_, input("b1", "c", "4"), 422, kMismatch},
      {"negative offset", ws_, input("b1", "c", "-1"), 422, ""},
      {"no JSON content type, before the empty quote", ws_, input("b1", ""), 415, ""},
  };
  // Taken after SetUp has written its rows, so a difference at the end can come only from the
  // refused requests.
  const std::string before = database_image();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The 415 case is the only one sent as text/plain; its quote is empty too, which shows that
    // the content type is checked earlier.
    auto reply = c.status == 415 ? call("POST", "/workspaces/" + c.workspace + "/anchors", c.body, "text/plain")
                                 : anchor(c.workspace, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // An empty `want` marks a case where only the status is checked.
    if (!c.want.empty()) {
      EXPECT_EQ(reply.body, c.want);
    }
  }
  EXPECT_EQ(database_image(), before);  // no anchor row, no touched workspace
  EXPECT_EQ(call("GET", "/anchors/nope").body, kNotFound);
  EXPECT_EQ(call("GET", "/anchors/nope/resolve").body, kNotFound);
}

TEST_F(AnchorRoutes, ResolveInTheCurrentVersion) {
  std::string id = member(new_document(ws_, R"({"title":"R","content":{"blocks":[{"id":"b1","text":"the quote here"},)"
                                            R"({"id":"b2","text":"other words"}]}})"),
                          "id")
                       .as_string();
  auto place = [&](const std::string& block, const std::string& quote) {
    return member(body_of(anchor(ws_, input(block, quote, "", id))), "id").as_string();
  };
  struct Case {
    std::string anchor_id;
    std::string tail;  // the answer after the anchor
  };
  // The anchors are created while this array is built, so it must stand before the PATCH that
  // makes version 2. There "quote" is still at 4 to 9 in b1, and "here" is gone from a block that
  // remains. With b2 removed, "other" occurs twice in b3, "words" once in b4 at 1 to 6, and "other
  // w" nowhere.
  const Case kCases[] = {
      {place("b1", "quote"), R"(,"status":"exact","current_version":2,"block_id":"b1","start_utf16":4,"end_utf16":9})"},
      {place("b1", "here"), R"(,"status":"changed","current_version":2,"block_id":null,"start_utf16":null,"end_utf16":null})"},
      {place("b2", "other"), R"(,"status":"ambiguous","current_version":2,"block_id":null,"start_utf16":null,"end_utf16":null})"},
      {place("b2", "words"), R"(,"status":"relocated","current_version":2,"block_id":"b4","start_utf16":1,"end_utf16":6})"},
      {place("b2", "other w"), R"(,"status":"missing","current_version":2,"block_id":null,"start_utf16":null,"end_utf16":null})"},
  };
  ASSERT_EQ(call("PATCH", "/documents/" + id,
                 R"({"expected_version":1,"content":{"blocks":[{"id":"b1","text":"the quote HERE"},)"
                 R"({"id":"b3","text":"xx other yy other"},{"id":"b4","text":"-words"}]}})")
                .status,
            200);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    auto reply = call("GET", "/anchors/" + c.anchor_id + "/resolve");
    ASSERT_EQ(reply.status, 200);
    std::string stored = call("GET", "/anchors/" + c.anchor_id).body;
    // The answer is the stored anchor's own JSON followed by the tail, whose last brace closes the
    // outer object.
    EXPECT_EQ(reply.body, R"({"anchor":)" + stored + c.tail);
  }
}

}  // namespace
}  // namespace qw::api::test
