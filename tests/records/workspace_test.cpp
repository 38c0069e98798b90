/*
 * Pins how the stored workspace records are read from JSON and written back, down to the wording
 * and position of each refusal. Tables feed the same record types through several input forms, in
 * object and array shape, and compare the answer as one line of text. The last test calls the
 * named functions directly and shows a difference that callers can see: a record written straight
 * to text keeps its declaration order, while one first turned into a JSON value comes out with
 * sorted keys.
 */
#include "records/workspace.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "reading.h"
#include "records/workspace_input.h"

namespace qw::records {
namespace {

using testing::Case;
using testing::Form;
using testing::read_as;

// Readers shared by the tables below. The form chosen in a row decides how much a refusal tells: a
// body gives status, path and position, text gives only the position, and a value that is already
// parsed gives neither, as it has no source text to point into.
constexpr auto kWorkspace = read_as<Workspace>;
constexpr auto kDocument = read_as<Document>;
constexpr auto kVersion = read_as<DocumentVersion>;
constexpr auto kContent = read_as<Content>;
constexpr auto kBlock = read_as<TextBlock>;
constexpr auto kAnchor = read_as<Anchor>;
constexpr auto kAsset = read_as<Asset>;
constexpr auto kKind = read_as<DocumentKind>;

// What a content object with nothing set is written as. The absent members are written too, so a
// reader of the output finds all three keys.
constexpr std::string_view kEmptyContent = R"({"blocks":[],"markdown":null,"editor_state":null})";

// The members of these records are required unless a row shows otherwise. Metadata may be null but
// not absent, unlike in the input for a new document, where it defaults to {}. A version's reason
// may be empty, but leaving it out of the array gives length 5 of 6.
TEST(WorkspaceRecords, WorkspaceDocumentAndVersion) {
  // Integers are taken strictly: -1 is a valid current_version, but 3.0 is refused for being
  // written as a floating point number, and 9223372036854775808 for being one above the largest
  // i64. Kind names are matched with their case, so Note is unknown. In the text row the array
  // closes at column 35, and the refusal points at the x in column 37, past the space.
  testing::run_cases({
      {kWorkspace, Form::body, R"(["w","n","c","u"])", R"(OK {"id":"w","name":"n","created_at":"c","updated_at":"u"})"},
      {kWorkspace, Form::body, R"(["w","n","c"])",
       "422 invalid length 3, expected struct Workspace with 4 elements at line 1 column 13"},
      {kWorkspace, Form::text, R"("w")", R"(ERR invalid type: string "w", expected struct Workspace at line 1 column 3)"},
      {kWorkspace, Form::value, R"({"id":"w","updated_at":"u"})", "ERR missing field `name`"},
      {kDocument, Form::body, R"({"id":"d"})", "422 missing field `workspace_id` at line 1 column 10"},
      // metadata null is a value; an unknown key with any value is skipped; a kind in its object form.
      {kDocument, Form::body,
       R"({"id":"d","workspace_id":"w","title":"t","kind":{"note":null},"current_version":-1,"metadata":null,)"
       R"("content":{},"created_at":"c","updated_at":"u","extra":{"a":[1,{"b":2}]}})",
       R"(OK {"id":"d","workspace_id":"w","title":"t","kind":"note","current_version":-1,"metadata":null,)"
       R"("content":{"blocks":[],"markdown":null,"editor_state":null},"created_at":"c","updated_at":"u"})"},
      {kDocument, Form::body,
       R"({"id":"d","workspace_id":"w","title":"t","kind":"note","current_version":1,"content":{},)"
       R"("created_at":"c","updated_at":"u"})",
       "422 missing field `metadata` at line 1 column 122"},
      {kDocument, Form::body, R"({"kind":"Note"})",
       "422 kind: unknown variant `Note`, expected one of `document`, `note`, `discussion`, `pdf`, `image` at line 1 "
       "column 14"},
      {kDocument, Form::body, R"({"current_version":3.0})",
       "422 current_version: invalid type: floating point `3.0`, expected i64 at line 1 column 22"},
      {kDocument, Form::body, R"({"current_version":9223372036854775808})",
       "422 current_version: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
      // The array form in declaration order: the fourth element is the kind, the sixth the metadata.
      {kDocument, Form::body, R"(["d","w","t","pdf",2,{"b":1,"a":2},[[["b","x"]]],"c","u"])",
       R"(OK {"id":"d","workspace_id":"w","title":"t","kind":"pdf","current_version":2,"metadata":{"a":2,"b":1},)"
       R"("content":{"blocks":[{"id":"b","text":"x","page":null}],"markdown":null,"editor_state":null},)"
       R"("created_at":"c","updated_at":"u"})"},
      {kDocument, Form::text, R"(["d","w","t","pdf",2,{},{},"c","u"] x)", "ERR trailing characters at line 1 column 37"},
      {kVersion, Form::body, R"(["d",1,"t",{},"c",""])",
       R"(OK {"document_id":"d","version":1,"title":"t","content":)" + std::string() +
           R"({"blocks":[],"markdown":null,"editor_state":null},"created_at":"c","reason":""})"},
      {kVersion, Form::body, R"(["d",1,"t",{},"c"])",
       "422 invalid length 5, expected struct DocumentVersion with 6 elements at line 1 column 18"},
  });
}

// Everything in a content may be left out, so {} and [] read the same. A text block needs its id
// and text, though both may be empty strings; the page may be absent even from the array form.
TEST(WorkspaceRecords, ContentAndTextBlocks) {
  const std::string empty = "OK " + std::string(kEmptyContent);
  // Duplicate keys are refused among a record's own fields, but inside the free-form editor_state
  // the last one wins, so "a":2,"a":3 keeps 3. An extra array element is reported differently by
  // form. Text is read up to the last field, and what follows is trailing characters with 400; a
  // parsed value has the whole array at hand and reports its length of 4. The page is a u32, and
  // 4294967295 is the largest that fits.
  testing::run_cases({
      {kContent, Form::body, "{}", empty},
      {kContent, Form::body, "[]", empty},
      {kContent, Form::text, R"({"markdown":null,"editor_state":null})", empty},
      {kContent, Form::body, R"({"blocks":null})",
       "422 blocks: invalid type: null, expected a sequence at line 1 column 14"},
      {kContent, Form::body, R"({"editor_state":{"b":1,"a":2,"a":3}})",
       R"(OK {"blocks":[],"markdown":null,"editor_state":{"a":3,"b":1}})"},
      {kContent, Form::body, R"({"editor_state":true,"title":"x"})",
       R"(OK {"blocks":[],"markdown":null,"editor_state":true})"},
      {kContent, Form::body, R"({"markdown":"a","markdown":"b"})",
       "422 duplicate field `markdown` at line 1 column 26"},
      {kContent, Form::body, R"([[["b","x"]],"md"])",
       R"(OK {"blocks":[{"id":"b","text":"x","page":null}],"markdown":"md","editor_state":null})"},
      {kContent, Form::body, R"([[],null,null,1])", "400 trailing characters at line 1 column 15"},
      {kContent, Form::body, R"({"blocks":[{"id":"a","text":"b"},{"id":"c","text":"d","page":-1}]})",
       "422 blocks[1].page: invalid value: integer `-1`, expected u32 at line 1 column 63"},
      {kContent, Form::text, "7", "ERR invalid type: integer `7`, expected struct Content at line 1 column 1"},
      {kBlock, Form::body, R"(["a"])", "422 invalid length 1, expected struct TextBlock with 3 elements at line 1 column 5"},
      {kBlock, Form::body, R"(["a","b",null])", R"(OK {"id":"a","text":"b","page":null})"},
      {kBlock, Form::body, R"(["a","b",2])", R"(OK {"id":"a","text":"b","page":2})"},
      {kBlock, Form::body, R"({"id":"a","text":"b","page":4294967295})", R"(OK {"id":"a","text":"b","page":4294967295})"},
      {kBlock, Form::body, R"({"id":"a","text":"b","page":0})", R"(OK {"id":"a","text":"b","page":0})"},
      {kBlock, Form::body, R"({"text":"x"})", "422 missing field `id` at line 1 column 12"},
      {kBlock, Form::body, R"({"id":"","text":""})", R"(OK {"id":"","text":"","page":null})"},
      // Keys compare after their escapes are resolved, byte for byte.
      {kBlock, Form::body, R"({"\u0069d":"a","text":"b"})", R"(OK {"id":"a","text":"b","page":null})"},
      {kBlock, Form::body, R"({"Id":"a","text":"b"})", "422 missing field `id` at line 1 column 21"},
      {kBlock, Form::value, R"({"id":"a","text":"b","page":1.5})", "ERR invalid type: floating point `1.5`, expected u32"},
      {kBlock, Form::value, R"(["a","b",null,1])", "ERR invalid length 4, expected fewer elements in array"},
      {kBlock, Form::buffered, R"(["a","b",null,1])", "ERR invalid length 4, expected 3 elements in sequence"},
  });
}

TEST(WorkspaceRecords, AnchorsAndAssets) {
  // The shared answer for both shapes of the same anchor. The object leaves the page out and the
  // array holds its place with null. 18446744073709551615 is the largest unsigned 64-bit number,
  // so the row also shows that the offset is not narrowed or passed through a floating point type.
  const std::string anchor =
      R"(OK {"id":"a","workspace_id":"w","document_id":"d","version":-1,"block_id":"b","quote":"q",)"
      R"("start_utf16":18446744073709551615,"prefix":"p","suffix":"s","page":null,"created_at":"c"})";
  // The index in a path such as [9] counts from 0, so it names the tenth element, the page. An
  // asset's temporary flag defaults to false when absent, in the array form too, but null is
  // refused because a boolean is expected. The base64 text is carried as it stands: the newline at
  // its end comes back unchanged.
  testing::run_cases({
      {kAnchor, Form::body,
       R"({"id":"a","workspace_id":"w","document_id":"d","version":-1,"block_id":"b","quote":"q",)"
       R"("start_utf16":18446744073709551615,"prefix":"p","suffix":"s","created_at":"c","x":[]})",
       anchor},
      {kAnchor, Form::body, R"(["a","w","d",-1,"b","q",18446744073709551615,"p","s",null,"c"])", anchor},
      {kAnchor, Form::body, R"(["a","w","d",1,"b","q",0,"p","s",null])",
       "422 invalid length 10, expected struct Anchor with 11 elements at line 1 column 38"},
      // Leaving the page out puts the creation time in its place.
      {kAnchor, Form::body, R"(["a","w","d",1,"b","q",0,"p","s","c"])",
       R"(422 [9]: invalid type: string "c", expected u32 at line 1 column 36)"},
      {kAnchor, Form::body, R"({"start_utf16":-1})",
       "422 start_utf16: invalid value: integer `-1`, expected usize at line 1 column 17"},
      {kAnchor, Form::body, R"({"start_utf16":2.5})",
       "422 start_utf16: invalid type: floating point `2.5`, expected usize at line 1 column 18"},
      {kAnchor, Form::body,
       R"({"id":"a","workspace_id":"w","document_id":"d","version":1,"block_id":"b","quote":"q",)"
       R"("start_utf16":0,"prefix":"p","created_at":"c"})",
       "422 missing field `suffix` at line 1 column 132"},
      {kAnchor, Form::value, R"({"id":"a","workspace_id":"w","document_id":"d","version":1,"block_id":"b"})",
       "ERR missing field `quote`"},
      {kAsset, Form::body, R"(["s","w","f","image/png","QQ==\n","c"])",
       R"(OK {"id":"s","workspace_id":"w","filename":"f","media_type":"image/png","data_base64":"QQ==\n",)"
       R"("created_at":"c","temporary":false})"},
      {kAsset, Form::body, R"({"temporary":null})", "422 temporary: invalid type: null, expected a boolean at line 1 column 17"},
      {kAsset, Form::body, R"(["s","w","f","m","d"])",
       "422 invalid length 5, expected struct Asset with 7 elements at line 1 column 21"},
      {kAsset, Form::body, R"(["s","w","f","m","d","c",true,1])", "400 trailing characters at line 1 column 31"},
  });
}

// A kind can be a plain string or an object with a single key whose value is null; both are
// written back as the string. Callers that compare written text therefore see one form only.
TEST(WorkspaceRecords, DocumentKindForms) {
  // The same mistake gets a different answer from text and from a parsed value. For 3, the text
  // reader sees a character that cannot start a kind and answers 400 expected value, while the
  // value reader knows it holds an integer and names its type. A second key in the object is
  // likewise a 400 in text, not a shape error.
  testing::run_cases({
      {kKind, Form::body, R"({"pdf":null})", R"(OK "pdf")"},
      {kKind, Form::body, R"({"pdf":null,"note":null})", "400 expected value at line 1 column 11"},
      {kKind, Form::body, "3", "400 expected value at line 1 column 1"},
      {kKind, Form::body, R"({"note":1})", "422 note: invalid type: integer `1`, expected unit at line 1 column 9"},
      {kKind, Form::value, R"({})", "ERR invalid value: map, expected map with a single key"},
      {kKind, Form::value, "3", "ERR invalid type: integer `3`, expected string or map"},
      {kKind, Form::value, R"({"image":1})", "ERR invalid type: integer `1`, expected unit"},
      {kKind, Form::value, R"("Pdf")",
       "ERR unknown variant `Pdf`, expected one of `document`, `note`, `discussion`, `pdf`, `image`"},
      // Only buffered content takes an empty object for the unit.
      {kKind, Form::buffered, R"({"pdf":{}})", R"(OK "pdf")"},
      {kKind, Form::value, R"({"pdf":{}})", "ERR invalid type: map, expected unit"},
  });
}

// The optional members of an entry, such as document_id and message, may be absent from an object
// and are then written as null. In the array form they have no default, so each must be given as
// null to keep the later elements in place.
TEST(WorkspaceRecords, ProjectsAndEntries) {
  constexpr auto project = read_as<Project>;
  constexpr auto entry = read_as<ProjectEntry>;
  constexpr auto entry_kind = read_as<EntryKind>;
  // The array of 12 elements ends after the message, so updated_at is the one lacking. 1e3 is
  // refused for imported_version although it is a whole number, because the exponent makes it
  // floating point; the message shows it as 1000.0. For the project, the unknown note is skipped
  // and the absent name is reported at the closing brace.
  testing::run_cases({
      {project, Form::body, R"({"id":"p","workspace_id":"w","created_at":"c","updated_at":"u","note":1})",
       "422 missing field `name` at line 1 column 72"},
      {project, Form::body, R"(["p","w","n","c","u"])",
       R"(OK {"id":"p","workspace_id":"w","name":"n","created_at":"c","updated_at":"u"})"},
      {entry, Form::body,
       R"({"project_id":"p","path":"a/b","parent_path":"a","name":"b","kind":"directory","byte_length":0,)"
       R"("text_status":"directory","updated_at":"u"})",
       R"(OK {"project_id":"p","path":"a/b","parent_path":"a","name":"b","kind":"directory","document_id":null,)"
       R"("asset_id":null,"media_type":null,"byte_length":0,"imported_version":null,"text_status":"directory",)"
       R"("message":null,"updated_at":"u"})"},
      {entry, Form::body, R"(["p","a","","a","file","d","s","text/plain",18446744073709551615,2,"ready",null,"u"])",
       R"(OK {"project_id":"p","path":"a","parent_path":"","name":"a","kind":"file","document_id":"d",)"
       R"("asset_id":"s","media_type":"text/plain","byte_length":18446744073709551615,"imported_version":2,)"
       R"("text_status":"ready","message":null,"updated_at":"u"})"},
      {entry, Form::body, R"(["p","a","","a","file",null,null,null,0,null,"ready",null])",
       "422 invalid length 12, expected struct ProjectEntry with 13 elements at line 1 column 58"},
      {entry, Form::body, R"({"byte_length":-1})",
       "422 byte_length: invalid value: integer `-1`, expected usize at line 1 column 17"},
      {entry, Form::body, R"({"imported_version":1e3})",
       "422 imported_version: invalid type: floating point `1000.0`, expected i64 at line 1 column 23"},
      {entry, Form::body, R"({"kind":"attachment"})",
       "422 kind: unknown variant `attachment`, expected `file` or `directory` at line 1 column 20"},
      {entry, Form::body, R"({"path":"a","path":"b"})", "422 duplicate field `path` at line 1 column 18"},
      {entry_kind, Form::body, R"({"file":null})", R"(OK "file")"},
      {entry_kind, Form::text, R"("directory")", R"(OK "directory")"},
  });
}

TEST(WorkspaceRecords, NamedReadersAndWriters) {
  EXPECT_EQ(json::to_json_text(document_kind_to_value(DocumentKind::discussion)), R"("discussion")");
  EXPECT_EQ(document_kind_from_value(json::Value("image")).value(), DocumentKind::image);
  // A value carries no position, so the message ends without line and column.
  EXPECT_EQ(document_kind_from_value(json::Value(3)).error().text(),
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(match_document_kind_variant("note").value(), DocumentKind::note);
  EXPECT_EQ(match_document_kind_variant_bytes("pdf").value(), DocumentKind::pdf);
  // The byte 0xff is not valid UTF-8. It is replaced by U+FFFD in the message, which keeps the
  // error text itself valid.
  EXPECT_EQ(match_document_kind_variant_bytes("p\xff").error(),
            "unknown variant `p\uFFFD`, expected one of `document`, `note`, `discussion`, `pdf`, `image`");
  // Names are not trimmed: the space at the end makes this an unknown variant.
  EXPECT_EQ(match_document_kind_variant("note ").error(),
            "unknown variant `note `, expected one of `document`, `note`, `discussion`, `pdf`, `image`");

  // The stored content column: one value, whitespace around it, a position on failure.
  auto content = deserialize_content_json(" \t[[[\"b\",\"x\",3]]]\r\n");
  // The outer array is the content, its first element the block list, and the one block is b, x
  // and page 3. The check must stop the test on failure, as the next line dereferences the result.
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(write_content_json(*content), R"({"blocks":[{"id":"b","text":"x","page":3}],"markdown":null,"editor_state":null})");
  // The second object begins at column 4, after the two braces and a space. A stored column holds
  // one value, so anything but whitespace after it is refused.
  EXPECT_EQ(deserialize_content_json("{} {}").error().text(), "trailing characters at line 1 column 4");
  EXPECT_EQ(deserialize_text_block_json(R"({"id":"a"})").error().text(), "missing field `text` at line 1 column 10");
  // Empty input is an error and not an empty document; column 0 means that no character was read.
  EXPECT_EQ(deserialize_document_json("").error().text(), "EOF while parsing a value at line 1 column 0");

  Workspace w{"w", "n", "c", "u"};
  // The record becomes a JSON value first, and the keys of such a value are written in sorted
  // order: created_at comes before id, though id is declared first.
  EXPECT_EQ(json::to_json_text(serialize_workspace(w)), R"({"created_at":"c","id":"w","name":"n","updated_at":"u"})");
  // The initializer goes by position, so it depends on the declaration order of the members, the
  // same order the array form uses. The expected text shows that sorting applies at each level,
  // with page before text inside the block.
  Document d{"d", "w", "t", DocumentKind::note, 1, json::Value(json::Object{}), Content{{{"b", "x", 1}}, {}, {}}, "c", "u"};
  EXPECT_EQ(json::to_json_text(serialize_document(d)),
            R"({"content":{"blocks":[{"id":"b","page":1,"text":"x"}],"editor_state":null,"markdown":null},)"
            R"("created_at":"c","current_version":1,"id":"d","kind":"note","metadata":{},"title":"t",)"
            R"("updated_at":"u","workspace_id":"w"})");
  // Absent members are written as null here too, and not dropped.
  EXPECT_EQ(json::to_json_text(content_to_value(Content{})), R"({"blocks":[],"editor_state":null,"markdown":null})");
  Anchor a{"a", "w", "d", 1, "b", "q", 4, "p", "s", std::nullopt, "c"};
  // Field numbers start at 1, so the page is 10 here while the same field is [9] in an error path.
  // An unknown name gives an empty optional, and case counts, as with Page below.
  EXPECT_EQ(match_anchor_field("id"), 1u);
  EXPECT_EQ(match_anchor_field("page"), 10u);
  EXPECT_EQ(match_anchor_field("Page"), std::nullopt);
  EXPECT_EQ(json::to_json_text(anchor_to_value(a)),
            R"({"block_id":"b","created_at":"c","document_id":"d","id":"a","page":null,"prefix":"p","quote":"q",)"
            R"("start_utf16":4,"suffix":"s","version":1,"workspace_id":"w"})");
}

}  // namespace
}  // namespace qw::records
