/*
 * Checks how request bodies become records, from the content type to the parsed value or the
 * refusal. A table of named readers connects recorded cases to the record types in test_records.h,
 * and a shared helper runs the cases through it. Bodies that are accepted also make a round trip
 * through text, so reading and writing are tested against each other. The last two tests cover the
 * media type rule and the fixed refusals directly.
 */
#include "json/request_body.h"

#include <string>

#include <gtest/gtest.h>

#include "json/query_string.h"
#include "support/reference_cases.h"
#include "test_records.h"

namespace qw::json::testing {
namespace {

// Whatever is not a data error is shown as syntax, so a further error class would need its own
// word here.
std::string class_word(ErrorClass c) { return c == ErrorClass::data ? "data" : "syntax"; }

using qw::test::ok_answer;
using qw::test::query_answer;

// What was accepted also writes and reads back to the same record.
template <class T>
std::string body_answer(std::string_view body) {
  if (auto r = read_json_body<T>("application/json", body)) {
    auto again = from_json_text<T>(to_json_text(*r));
    EXPECT_TRUE(again.has_value()) << to_json_text(*r);
    // EXPECT_TRUE records a failure and carries on, so this guard keeps an empty result from being
    // dereferenced.
    if (again) {
      EXPECT_TRUE(*again == *r) << to_json_text(*r);
    }
  }
  // The name needs its namespace, since the plain one would mean this template and recurse.
  return qw::test::body_answer<T>(body);
}

// Reading goes in two stages, text to buffered content and content to record, and either can fail.
// Both failures are printed in the same form, with the error class in front. The content stays in
// scope until the record has been read from it.
template <class T>
std::string buffered_ref_answer(std::string_view text) {
  auto content = buffered_from_json_text(text);
  if (!content) return "ERR[" + class_word(content.error().error_class) + "] " + content.error().text();
  auto r = from_buffered_ref<T>(*content);
  if (!r) return "ERR[" + class_word(r.error().error_class) + "] " + r.error().text();
  return ok_answer(*r);
}

const qw::test::CaseReadings& readings() {
  // The static table is built on the first call and lives on, so the returned reference stays
  // valid. The prefixes query: and buffered_ref: mark readers that do not take the body route.
  static const qw::test::CaseReadings kReadings = {
      {"NameInput", body_answer<NameInput>},
      {"NewDocument", body_answer<NewDocument>},
      {"RestoreInput", body_answer<RestoreInput>},
      {"Manifest", body_answer<Manifest>},
      {"TextBlock", body_answer<TextBlock>},
      {"EvidenceRef", body_answer<EvidenceRef>},
      {"ResearchEndpoint", body_answer<ResearchEndpoint>},
      {"EditInput", body_answer<EditInput>},
      {"ReviewInput", body_answer<ReviewInput>},
      {"PlaceInput", body_answer<PlaceInput>},
      {"ContextInput", body_answer<ContextInput>},
      {"RelationInput", body_answer<RelationInput>},
      {"WriteScope", body_answer<WriteScope>},
      {"MaterialReference", body_answer<MaterialReference>},
      {"AnchorInput", body_answer<AnchorInput>},
      {"CanvasObject", body_answer<CanvasObject>},
      {"ExpectedVersion", body_answer<ExpectedVersion>},
      {"EntryKind", body_answer<EntryKind>},
      {"DocumentUpdate", body_answer<DocumentUpdate>},
      {"query:SearchQuery", query_answer<SearchQuery>},
      {"query:WorkspaceQuery", query_answer<WorkspaceQuery>},
      {"buffered_ref:ProbeKindHolder", buffered_ref_answer<ProbeKindHolder>},
  };
  return kReadings;
}

TEST(ReferenceCases, EveryLineReadsAsRecorded) {
  qw::test::expect_reference_cases("tests/json/fixtures/json-reading-cases.tsv", readings());
}

TEST(ContentType, JsonMediaTypesOnly) {
  struct Case {
    std::string_view value;
    bool json;
  };
  // Upper and lower case count alike, and a +json ending is accepted under application, but +xml
  // after json is not. A parameter without a value spoils an otherwise good type, as does a
  // control or non-ASCII byte.
  const Case cases[] = {
      {"application/json", true},
      {"Application/JSON", true},
      {"application/json; charset=utf-8", true},
      {"application/merge-patch+json; charset=utf-8", true},
      {"application/vnd.api+JSON", true},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/json+xml", false},
      {"application", false},
      {"", false},
      {"application/json; charset", false},
      {"application/json\x01", false},
      {"application/json\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(is_json_content_type(c.value), c.json);
  }
}

TEST(ReadJsonBody, RefusalsBeforeAndAfterReading) {
  // The body itself is good, so only the absent content type can cause this refusal.
  EXPECT_EQ(read_json_body<NameInput>(std::nullopt, R"({"name":"a"})").error(), content_type_refusal());
  EXPECT_EQ(read_json_body<NameInput>("text/json", R"({"name":"a"})").error().status, 415);
  EXPECT_EQ(content_type_refusal().text, "Expected request with `Content-Type: application/json`");
  // The parentheses around the braces are needed, because the preprocessor would otherwise split
  // the macro argument at the comma.
  EXPECT_EQ(body_too_large_refusal(), (Refusal{413, "Failed to buffer the request body: length limit exceeded"}));
  EXPECT_EQ(body_buffer_refusal("connection reset"), (Refusal{400, "Failed to buffer the request body: connection reset"}));
  // An array fills the fields in the order they are described: 1 goes to expected_version and 2 to
  // version. The newline after it is allowed.
  auto ok = read_json_body<RestoreInput>("application/json", "[1,2]\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->version, 2);
}

}  // namespace
}  // namespace qw::json::testing
