/*
 * Pins what the request side of the workspace records accepts: JSON bodies, the import manifest
 * and query strings. In the tables a successful read is written back as compact JSON after OK,
 * which makes the defaults filled in by the reader visible, and a refusal shows its text. The
 * named readers are also called directly, because for bodies they look at the content type and put
 * a leading sentence before the refusal that the table rows do not show.
 */
#include "records/workspace_input.h"

#include <gtest/gtest.h>

#include "json/query_string.h"
#include "reading.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

// An optional member may be left out of an object, but in the array form it must hold its place
// unless it has a default. NewDocument fills in its metadata, so ["t","note",{}] is enough;
// DocumentUpdate refuses [3,"editor_initialization",null] with length 3, because content and
// metadata are not there even as null.
TEST(WorkspaceBodies, PresenceAndArrayLengths) {
  constexpr auto name = read_as<NameInput>;
  constexpr auto restore = read_as<RestoreInput>;
  constexpr auto create = read_as<NewDocument>;
  constexpr auto update = read_as<DocumentUpdate>;
  constexpr auto anchor = read_as<AnchorInput>;
  // The readers check shape and not meaning, so an empty name passes. A null change_kind gives
  // 400, as the reader expects a string or an object at that point, while an unknown string is
  // well-formed and gives 422. Free-form metadata does not keep its source text: 1.50 comes back
  // as 1.5, 1e2 as 100.0, -0 as -0.0, and the keys are sorted.
  testing::run_cases({
      {name, Form::body, "[]", "422 invalid length 0, expected struct NameInput with 1 element at line 1 column 2"},
      {name, Form::body, R"({"name":""})", R"(OK {"name":""})"},
      {restore, Form::body, "{}", "422 missing field `expected_version` at line 1 column 2"},
      {restore, Form::body, "[1,2]\n", R"(OK {"expected_version":1,"version":2})"},
      {restore, Form::body, R"({"expected_version":"3","version":1})",
       R"(422 expected_version: invalid type: string "3", expected i64 at line 1 column 23)"},
      {create, Form::body, R"({"title":"t","content":{"blocks":[]}})",
       R"(OK {"title":"t","kind":"document","content":{"blocks":[],"markdown":null,"editor_state":null},)"
       R"("metadata":{}})"},
      // A null metadata is a value, not the default.
      {create, Form::body, R"({"title":"t","content":{},"metadata":null})",
       R"(OK {"title":"t","kind":"document","content":{"blocks":[],"markdown":null,"editor_state":null},)"
       R"("metadata":null})"},
      {create, Form::body, R"(["t","note",{}])",
       R"(OK {"title":"t","kind":"note","content":{"blocks":[],"markdown":null,"editor_state":null},"metadata":{}})"},
      {create, Form::body, "[]", "422 invalid length 0, expected struct NewDocument with 4 elements at line 1 column 2"},
      {create, Form::body, R"({"title":"t","content":{"blocks":[{"id":"a","text":5}]}})",
       "422 content.blocks[0].text: invalid type: integer `5`, expected a string at line 1 column 52"},
      {create, Form::body, R"({"content":{},"title":"t","title":"u"})",
       "422 duplicate field `title` at line 1 column 33"},
      {update, Form::body, R"({"expected_version":3,"metadata":null})",
       R"(OK {"expected_version":3,"change_kind":"edit","title":null,"content":null,"metadata":null})"},
      {update, Form::body, R"([3,"edit",null,null,null])",
       R"(OK {"expected_version":3,"change_kind":"edit","title":null,"content":null,"metadata":null})"},
      {update, Form::body, R"([3,"editor_initialization",null])",
       "422 invalid length 3, expected struct DocumentUpdate with 5 elements at line 1 column 32"},
      {update, Form::body, "[]", "422 invalid length 0, expected struct DocumentUpdate with 5 elements at line 1 column 2"},
      {update, Form::body, R"({"expected_version":3,"change_kind":null})",
       "400 change_kind: expected value at line 1 column 37"},
      {update, Form::body, R"({"expected_version":3,"change_kind":"editor_init"})",
       "422 change_kind: unknown variant `editor_init`, expected `edit` or `editor_initialization` at line 1 "
       "column 49"},
      {update, Form::body, R"({"expected_version":1,"metadata":{"b":[1.50,-0],"a":1e2}})",
       R"(OK {"expected_version":1,"change_kind":"edit","title":null,"content":null,"metadata":{"a":100.0,"b":[1.5,-0.0]}})"},
      {anchor, Form::body, R"({"document_id":"d","version":1,"block_id":"b","quote":"q","start_utf16":null})",
       R"(OK {"document_id":"d","version":1,"block_id":"b","quote":"q","start_utf16":null})"},
      {anchor, Form::body, R"({"start_utf16":1.5})",
       "422 start_utf16: invalid type: floating point `1.5`, expected usize at line 1 column 18"},
      {anchor, Form::body, R"(["d",1,"b","q"])",
       "422 invalid length 4, expected struct AnchorInput with 5 elements at line 1 column 15"},
  });
}

TEST(WorkspaceBodies, NamedBodyReaders) {
  // The body is valid, so the 415 comes from the absent content type alone.
  EXPECT_EQ(parse_name_input_body(std::nullopt, R"({"name":"a"})").error().status, 415);
  EXPECT_EQ(parse_name_input_body("application/json", R"({"name":"a"})").value().name, "a");
  EXPECT_EQ(parse_expected_version_body("application/json", "[7]").value().expected_version, 7);
  // Compares the whole refusal, status and text. Well-formed JSON that does not fit the record
  // gets 422 and this sentence; text that is not a single JSON value gets 400 and the other
  // sentence below.
  EXPECT_EQ(parse_restore_input_body("application/json", "[1]").error(),
            (json::Refusal{422, "Failed to deserialize the JSON body into the target type: invalid length 1, "
                                "expected struct RestoreInput with 2 elements at line 1 column 3"}));
  // A parameter after the media type does not stop the body from being read.
  EXPECT_EQ(parse_new_document_body("application/json; charset=utf-8", R"({"title":"t","content":{},"kind":"pdf"})")
                .value()
                .kind,
            DocumentKind::pdf);
  // The object itself is complete at column 22; the refusal is for the x that follows it.
  EXPECT_EQ(parse_document_update_body("application/json", "{\"expected_version\":1}x").error(),
            (json::Refusal{400, "Failed to parse the request body as JSON: trailing characters at line 1 column 23"}));
  EXPECT_EQ(parse_anchor_input_body("text/json", "{}").error().status, 415);
}

TEST(WorkspaceBodies, Manifest) {
  constexpr auto manifest = read_as<Manifest>;
  constexpr auto file = read_as<ImportFile>;
  testing::run_cases({
      {manifest, Form::text, "{}", R"(OK {"files":[],"directories":[]})"},
      {manifest, Form::text, "[]", R"(OK {"files":[],"directories":[]})"},
      {manifest, Form::text, R"({"files":null})", "ERR invalid type: null, expected a sequence at line 1 column 13"},
      {manifest, Form::text, R"([[{"field":"f","path":"a/b"}],["a"]])",
       R"(OK {"files":[{"field":"f","path":"a/b","expected_version":null}],"directories":["a"]})"},
      {manifest, Form::text, "{}\n x", "ERR trailing characters at line 2 column 2"},
      {file, Form::text, R"({"field":"f","path":"p","expected_version":null})",
       R"(OK {"field":"f","path":"p","expected_version":null})"},
      {file, Form::text, R"(["f","p"])", "ERR invalid length 2, expected struct ImportFile with 3 elements at line 1 column 9"},
      {file, Form::text, R"({"field":"f","path":"p","expected_version":9223372036854775808})",
       "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 62"},
  });
  EXPECT_EQ(parse_manifest(R"({"directories":["x"]})").value().directories, std::vector<std::string>{"x"});
  // The array form goes by position, so the 1 is taken as the files list and refused for not being
  // a sequence.
  EXPECT_EQ(parse_manifest("[1]").error().text(), "invalid type: integer `1`, expected a sequence at line 1 column 2");
}

// Turns a query read into one line that can be compared: the status and text of a refusal, or OK
// and the record as JSON. Its signature does not depend on T, so readers for different query types
// fit the same function pointer in the table below.
template <class T>
std::string query_answer(std::string_view query) {
  auto r = json::read_query<T>(query);
  if (!r) return std::to_string(r.error().status) + " " + r.error().text;
  return "OK " + json::to_json_text(*r);
}

TEST(WorkspaceQueries, Cases) {
  struct Case {
    std::string (*read)(std::string_view);
    std::string_view query;
    std::string_view want;
  };
  // Names and values are decoded before they are parsed: + becomes a space, and %2B5 becomes +5,
  // which reads as 5. Unknown names are skipped, and since case counts, Limit=3 leaves limit null.
  // An empty q is accepted but an absent one is not. A bare project_documents has an empty value,
  // which does not count as true. 18446744073709551616 is one above the largest unsigned 64-bit
  // number.
  const Case cases[] = {
      {query_answer<SearchQuery>, "q=a", R"(OK {"q":"a","limit":null})"},
      {query_answer<SearchQuery>, "q=a+b&limit=%2B5&x=1", R"(OK {"q":"a b","limit":5})"},
      {query_answer<SearchQuery>, "q=a&limit=", "400 Failed to deserialize query string: limit: cannot parse integer from empty string"},
      {query_answer<SearchQuery>, "q=a&limit=abc", "400 Failed to deserialize query string: limit: invalid digit found in string"},
      {query_answer<SearchQuery>, "limit=3", "400 Failed to deserialize query string: missing field `q`"},
      {query_answer<SearchQuery>, "q=a&limit=1&limit=2", "400 Failed to deserialize query string: duplicate field `limit`"},
      {query_answer<SearchQuery>, "q=&limit=0", R"(OK {"q":"","limit":0})"},
      {query_answer<WorkspaceQuery>, "", R"(OK {"project_documents":null})"},
      {query_answer<WorkspaceQuery>, "project_documents=false", R"(OK {"project_documents":false})"},
      {query_answer<WorkspaceQuery>, "project_documents",
       "400 Failed to deserialize query string: project_documents: provided string was not `true` or `false`"},
      {query_answer<EntryPageQuery>, "", R"(OK {"parent":"","after":"","limit":null})"},
      {query_answer<EntryPageQuery>, "parent=a%2Fb+c&after=a/b/x&Limit=3", R"(OK {"parent":"a/b c","after":"a/b/x","limit":null})"},
      {query_answer<EntryPageQuery>, "limit=-1", "400 Failed to deserialize query string: limit: invalid digit found in string"},
      {query_answer<EntryPageQuery>, "limit=18446744073709551616",
       "400 Failed to deserialize query string: limit: number too large to fit in target type"},
  };
  for (const Case& c : cases) {
    // Names the query in a failure message, since the rows share one EXPECT_EQ.
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.read(c.query), c.want);
  }
  // No query string at all is treated like an empty one: the refusal is for the absent field.
  EXPECT_EQ(read_search_query(std::nullopt).error().text, "Failed to deserialize query string: missing field `q`");
  // Comparing the optional with true also fails when it is empty, so no separate presence check is
  // needed.
  EXPECT_EQ(read_workspace_query("project_documents=true").value().project_documents, true);
  EXPECT_EQ(read_entry_page_query("limit=7").value().limit, 7u);
}

}  // namespace
}  // namespace qw::records
