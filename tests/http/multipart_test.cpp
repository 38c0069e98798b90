/*
 * Tests the reading of multipart/form-data at three levels: finding the boundary in the content
 * type, splitting a body into parts, and reducing a request to one uploaded file with a status and
 * message for each refusal. Bodies are put together from part() and kEnd around the fixed boundary
 * XyZ, and damaged variants leave out or alter one of these pieces. Part data is compared as raw
 * bytes, while names and file names are expected as repaired UTF-8; turning data into text is a
 * separate step with its own cases.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include "http/single_upload.h"

namespace qw::http {
namespace {

constexpr std::string_view kBoundary = "XyZ";

// Each line in `headers` must bring its own CRLF, because the CRLF added after them is the blank
// line that ends the header block. The last CRLF belongs to the delimiter that follows, not to the
// data: part("", "x") gives "--XyZ\r\n\r\nx\r\n", whose data is just "x".
std::string part(std::string_view headers, std::string_view data) {
  return "--XyZ\r\n" + std::string(headers) + "\r\n" + std::string(data) + "\r\n";
}
// The line break a closing delimiter needs in front of it is the one part() leaves at its end.
// With no part before it, this text opens the body and forms a valid form without parts.
constexpr std::string_view kEnd = "--XyZ--\r\n";

// The body text and `state` are set independently, so a body that looks whole can still be marked
// as over the limit or failed.
Request multipart_request(std::string body, BodyState state = BodyState::complete) {
  Request request;
  request.method = "POST";
  request.headers.add("Content-Type", "multipart/form-data; boundary=XyZ");
  request.body = std::move(body);
  request.body_state = state;
  return request;
}

TEST(MultipartBoundary, ContentTypes) {
  struct Case {
    std::string content_type;
    std::optional<std::string> want;
  };
  // The media type and the parameter name match in any letter case, and quotes are taken off the
  // value. The case with 71 characters is one past the 70 that the multipart standard allows for a
  // boundary.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data ; charset=utf-8; BOUNDARY=\"a b\"", "a b"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/json", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'a'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(multipart_boundary(c.content_type), c.want) << c.content_type;
}

TEST(ReadMultipart, PartsHeadersAndPadding) {
  // The first part has a CRLF within its data, which ends nothing because no "--XyZ" follows it.
  // The third part's data begins with "--XyZ", but the CRLF before that text is already used up as
  // the blank line after the headers. The body also ends right after the closing dashes, without a
  // line break.
  std::string body = "preamble\r\n" +
                     part("Content-Disposition: form-data; name=\"a\"\r\n", "one\r\ntwo") +
                     part("content-disposition: form-data; name=file; filename=\"q\\\"x.txt\"\r\n"
                          "Content-Type:  text/plain; charset=utf-8 \r\n",
                          "") +
                     part("Content-Type: not a type\r\n", "--XyZ is not a delimiter without CRLF") + "--XyZ--";
  auto parts = read_multipart(body, kBoundary);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "a");
  EXPECT_EQ((*parts)[0].data, "one\r\ntwo");
  EXPECT_EQ((*parts)[0].filename, std::nullopt);
  EXPECT_EQ((*parts)[1].name, "file");
  EXPECT_EQ((*parts)[1].filename, "q\"x.txt");
  EXPECT_EQ((*parts)[1].content_type, "text/plain; charset=utf-8");
  EXPECT_EQ((*parts)[1].data, "");
  // A part without a name is still returned, and a content type that cannot be parsed leaves the
  // field empty instead of failing the whole body.
  EXPECT_EQ((*parts)[2].name, std::nullopt);
  EXPECT_EQ((*parts)[2].content_type, std::nullopt);
  EXPECT_EQ((*parts)[2].data, "--XyZ is not a delimiter without CRLF");
}

TEST(ReadMultipart, FileNamesAsBrowsersSendThem) {
  struct Case {
    std::string_view disposition_filename;  // as sent after "filename="
    std::optional<std::string> want;
  };
  // Only a backslash before a quote is an escape. Other backslashes stay, so Windows paths survive
  // and "two\\b.md" keeps both of its backslashes; percent sequences are not decoded either. Among
  // the broken bytes, E4 B8 is the start of a three-byte character and gives one U+FFFD, while in
  // ED A0 80 the A0 cannot follow ED, so each of the three bytes gives its own.
  const Case cases[] = {
      {R"("dir\sub.md")", R"(dir\sub.md)"},
      {R"("C:\Users\a\b.txt")", R"(C:\Users\a\b.txt)"},
      {R"("two\\b.md")", R"(two\\b.md)"},
      {R"("say \"hi\".md")", R"(say "hi".md)"},
      {R"("a%22b.md")", "a%22b.md"},
      {"plain.md", "plain.md"},
      {"\"\u7b14\u8bb0.md\"", "\u7b14\u8bb0.md"},
      // Bytes that are not UTF-8: each maximal ill-formed sequence becomes one U+FFFD.
      {"\"\xFF\xFE.txt\"", "\uFFFD\uFFFD.txt"},
      {"\"a\xE4\xB8\"", "a\uFFFD"},
      {"\"\xED\xA0\x80\xF0\x9F\x98\x80\"", "\uFFFD\uFFFD\uFFFD\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition_filename);
    std::string body = part("Content-Disposition: form-data; name=\"file\"; filename=" +
                                std::string(c.disposition_filename) + "\r\n",
                            "x") +
                       std::string(kEnd);
    auto parts = read_multipart(body, kBoundary);
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 1u);
    EXPECT_EQ((*parts)[0].name, "file");
    EXPECT_EQ((*parts)[0].filename, c.want);
  }
}

TEST(ReadMultipart, HeaderTextsThatAreNotUtf8AreRepaired) {
  // C3 starts a two-byte character that the closing quote cuts off, so it gives one U+FFFD;
  // neither C0 nor AF can start a character, so they give two. The FF in the data must come
  // through unchanged, since data may be binary.
  std::string body = part("Content-Disposition: form-data; name=\"f\xC3\"; filename=\"x\xC0\xAF.md\"\r\n"
                          "Content-Type: text/plain; note=\"\xFF\"\r\n",
                          "\xFF stays") +
                     std::string(kEnd);
  auto parts = read_multipart(body, kBoundary);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].name, "f\uFFFD");
  EXPECT_EQ((*parts)[0].filename, "x\uFFFD\uFFFD.md");
  // A media type a header could not carry back is not taken.
  EXPECT_EQ((*parts)[0].content_type, std::nullopt);
  EXPECT_EQ((*parts)[0].data, "\xFF stays");
}

TEST(ReadMultipart, MalformedBodies) {
  // The empty body is an error because it lacks even a closing delimiter, unlike a body that
  // consists of kEnd alone.
  const std::string bodies[] = {
      "",
      "no delimiter at all",
      part("Content-Disposition: form-data; name=a\r\n", "x"),                // no closing delimiter
      "--XyZ\r\nContent-Disposition: form-data; name=a\r\nx\r\n--XyZ--",       // no blank line
      part("Content-Disposition form-data\r\n", "x") + std::string(kEnd),     // header without a colon
      "--XyZjunk\r\n" + part("", "x") + std::string(kEnd),                     // junk after a delimiter
  };
  for (const std::string& body : bodies) {
    auto parts = read_multipart(body, kBoundary);
    ASSERT_FALSE(parts.has_value()) << body;
    EXPECT_EQ(parts.error().status, 400);
    EXPECT_EQ(parts.error().text, "Error parsing `multipart/form-data` request");
  }
}

// The defaults describe a success, so such a case needs only a name and a body. `code` and
// `message` are compared only when `status` is not 0.
struct UploadCase {
  std::string_view name;
  std::string body;
  BodyState state = BodyState::complete;
  std::uint16_t status = 0;  // 0: success
  std::string_view code;
  std::string_view message;
};

TEST(ReadSingleUpload, Cases) {
  const std::string file = part("Content-Disposition: form-data; name=\"file\"; filename=\"a.md\"\r\n"
                                "Content-Type: text/markdown\r\n",
                                "# hi");
  const std::string other = part("Content-Disposition: form-data; name=\"note\"\r\n", "skip me");
  const std::string bare = part("Content-Disposition: form-data; name=\"file\"\r\n", "");
  // The field name must be exactly "file", so "File" and "files" count as missing. `bare` has
  // neither a file name nor data, yet it is a second file because the field name alone decides.
  // The body state outranks the content: a well-formed body over the limit gives 413, and a failed
  // body gives 500 although its missing closing delimiter would otherwise give 400.
  const UploadCase cases[] = {
      {"other part first", other + file + std::string(kEnd)},
      {"capital name", part("Content-Disposition: form-data; name=\"File\"\r\n", "x") + std::string(kEnd), BodyState::complete, 422,
       "invalid_input", "缺少 file 字段"},
      {"longer name", part("Content-Disposition: form-data; name=\"files\"\r\n", "x") + std::string(kEnd), BodyState::complete, 422,
       "invalid_input", "缺少 file 字段"},
      {"no parts", std::string(kEnd), BodyState::complete, 422, "invalid_input", "缺少 file 字段"},
      {"second empty file", file + bare + std::string(kEnd), BodyState::complete, 422, "invalid_input", "每次导入一个文件"},
      // A malformed tail wins over the repeated file.
      {"second file then a broken tail", file + bare + "--XyZ\r\nbroken", BodyState::complete, 400, "invalid_input",
       "Error parsing `multipart/form-data` request"},
      {"over the limit after a complete file", file + std::string(kEnd), BodyState::over_limit, 413,
       "upload_too_large", "上传请求超过服务配置上限，请缩小当前批次或调整 max_request_bytes"},
      {"body stream failed", file, BodyState::failed, 500, "invalid_input",
       "Error parsing `multipart/form-data` request"},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = multipart_request(c.body, c.state);
    auto upload = read_single_upload(request, kBoundary);
    if (c.status == 0) {
      ASSERT_TRUE(upload.has_value()) << upload.error().message;
      EXPECT_EQ(upload->filename, "a.md");
      EXPECT_EQ(upload->media_type, "text/markdown");
      EXPECT_EQ(upload->bytes, "# hi");
      continue;
    }
    ASSERT_FALSE(upload.has_value());
    EXPECT_EQ(upload.error().status, c.status);
    EXPECT_EQ(upload.error().code, c.code);
    EXPECT_EQ(upload.error().message, c.message);
  }
}

TEST(ReadSingleUpload, Defaults) {
  // An empty file field is a valid upload, not a missing one; the file name and media type it does
  // not give are filled in with defaults.
  Request request = multipart_request(part("Content-Disposition: form-data; name=\"file\"\r\n", "") + std::string(kEnd));
  auto upload = read_single_upload(request, kBoundary);
  ASSERT_TRUE(upload.has_value());
  EXPECT_EQ(upload->filename, "document.txt");
  EXPECT_EQ(upload->media_type, "application/octet-stream");
  EXPECT_EQ(upload->bytes, "");
}

TEST(ReadMultipartBoundary, RefusesPlainText) {
  Request request;
  request.headers.add("Content-Type", "application/json");
  auto boundary = read_multipart_boundary(request);
  ASSERT_FALSE(boundary.has_value());
  EXPECT_EQ(boundary.error().status, 400);
  EXPECT_EQ(boundary.error().body, "Invalid `boundary` for `multipart/form-data` request");
  // The boundary comes from the header alone, so the empty body does not matter here.
  EXPECT_EQ(read_multipart_boundary(multipart_request("")).value(), "XyZ");
}

}  // namespace
}  // namespace qw::http

namespace qw::http {
namespace {

// The result has two layers: the outer one says whether reading failed, the inner one whether
// there was a part. The broken tail does not spoil the part before it, and the error is reported
// once; the call after it gives a success without a part, just like the regular end of a body.
TEST(MultipartReader, StopsAtTheFirstBadPartAfterGivingTheGoodOnes) {
  std::string body = part("Content-Disposition: form-data; name=\"a\"\r\n", "one") + "--XyZ\r\nbroken";
  MultipartReader reader(body, kBoundary);
  auto first = reader.next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->name, "a");
  EXPECT_EQ((*first)->data, "one");
  auto second = reader.next();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().status, 400);
  auto after = reader.next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);

  std::string whole = part("Content-Disposition: form-data; name=\"a\"\r\n", "x") + std::string(kEnd);
  MultipartReader complete(whole, kBoundary);
  ASSERT_TRUE(complete.next().value().has_value());
  auto end = complete.next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(MultipartPartText, CharsetAndByteOrderMark) {
  struct Case {
    std::string_view name;
    std::optional<std::string> content_type;
    std::string data;
    std::string want;
  };
  // A byte order mark decides first, then the charset, then UTF-8 as the fallback. Data with zero
  // bytes is given an explicit length, since a plain literal would end at the first zero. In the
  // big-endian case D83D DE00 is a surrogate pair and becomes the single character U+1F600. In the
  // last case D800 has no partner and the "a" is half a unit, so each gives one U+FFFD.
  const Case cases[] = {
      {"no type", std::nullopt, "caf\xc3\xa9", "caf\xc3\xa9"},
      {"malformed UTF-8", "text/plain", "a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"UTF-8 mark dropped", std::nullopt, "\xef\xbb\xbfx", "x"},
      {"UTF-16LE mark", std::nullopt, std::string("\xff\xfe" "a\0\xe9\0", 6), "a\xc3\xa9"},
      {"UTF-16BE mark", std::nullopt, std::string("\xfe\xff\0a\xd8\x3d\xde\x00", 8), "a\xf0\x9f\x98\x80"},
      {"mark beats charset", "application/json; charset=utf-16be", std::string("\xff\xfe" "a\0", 4), "a"},
      {"declared UTF-16LE", "application/json; charset=UTF-16LE", std::string("a\0b\0", 4), "ab"},
      {"declared UTF-16BE", "text/plain; charset=\"utf-16be\"", std::string("\0a", 2), "a"},
      {"unknown label reads as UTF-8", "text/plain; charset=x-unknown", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"lone surrogate and odd byte", std::nullopt, std::string("\xff\xfe\x00\xd8" "a", 5),
       "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultipartPart text_part{std::string("manifest"), std::nullopt, c.content_type, c.data};
    EXPECT_EQ(multipart_part_text(text_part), c.want);
  }
}

}  // namespace
}  // namespace qw::http
