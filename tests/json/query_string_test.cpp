/*
 * Reads query strings into two test records and compares a one-line answer with the expected text.
 * Each table row carries its own reader, so rows for different record types share one loop.
 * Accepted input is shown as the JSON of the record, refused input as status and message, which
 * pins down decoding, number limits and error wording together.
 */
#include "json/query_string.h"

#include <gtest/gtest.h>

#include "test_records.h"

namespace qw::json::testing {
namespace {

// Folds both outcomes into one string. The OK prefix keeps an accepted record from being mistaken
// for a refusal, which starts with its status number.
template <class T>
std::string query_answer(std::string_view query) {
  auto r = read_query<T>(query);
  if (!r) return std::to_string(r.error().status) + " " + r.error().text;
  return "OK " + to_json_text(*r);
}

struct Case {
  // A plain function pointer is enough, because each instance of query_answer has the same
  // signature whatever record it reads.
  std::string (*read)(std::string_view);
  std::string_view query;
  std::string_view want;
};

// Decoding comes before parsing: limit=%2B7 becomes +7 and reads as 7, while %2B alone is a sign
// without digits and fails. 18446744073709551615 is the largest 64-bit unsigned value; one more
// overflows, and that is reported ahead of the x behind it. A repeated unknown key passes, but a
// repeated limit does not.
const Case kCases[] = {
    {query_answer<SearchQuery>, "q=a", R"(OK {"q":"a","limit":null})"},
    {query_answer<SearchQuery>, "q=", R"(OK {"q":"","limit":null})"},
    {query_answer<SearchQuery>, "q=a+b%2Bc&limit=%2B7", R"(OK {"q":"a b+c","limit":7})"},
    {query_answer<SearchQuery>, "&&q=%E4%B8%AD%zz&", R"(OK {"q":"中%zz","limit":null})"},
    {query_answer<SearchQuery>, "q=%FF%E4", R"(OK {"q":"��","limit":null})"},
    {query_answer<SearchQuery>, "x=1&x=2&q=a", R"(OK {"q":"a","limit":null})"},
    {query_answer<SearchQuery>, "limit=5", "400 Failed to deserialize query string: missing field `q`"},
    {query_answer<SearchQuery>, "limit=x", "400 Failed to deserialize query string: limit: invalid digit found in string"},
    {query_answer<SearchQuery>, "limit=-1&q=a", "400 Failed to deserialize query string: limit: invalid digit found in string"},
    {query_answer<SearchQuery>, "q=a&limit=", "400 Failed to deserialize query string: limit: cannot parse integer from empty string"},
    {query_answer<SearchQuery>, "q=a&limit", "400 Failed to deserialize query string: limit: cannot parse integer from empty string"},
    {query_answer<SearchQuery>, "q=a&limit=%2B", "400 Failed to deserialize query string: limit: invalid digit found in string"},
    {query_answer<SearchQuery>, "q=a&limit=18446744073709551615", R"(OK {"q":"a","limit":18446744073709551615})"},
    {query_answer<SearchQuery>, "q=a&limit=18446744073709551616x",
     "400 Failed to deserialize query string: limit: number too large to fit in target type"},
    {query_answer<SearchQuery>, "q=a&limit=1&limit=2", "400 Failed to deserialize query string: duplicate field `limit`"},
    {query_answer<WorkspaceQuery>, "", R"(OK {"project_documents":null})"},
    {query_answer<WorkspaceQuery>, "project_documents=false", R"(OK {"project_documents":false})"},
    {query_answer<WorkspaceQuery>, "project_documents",
     "400 Failed to deserialize query string: project_documents: provided string was not `true` or `false`"},
    {query_answer<WorkspaceQuery>, "project_documents=TRUE",
     "400 Failed to deserialize query string: project_documents: provided string was not `true` or `false`"},
};

TEST(ReadQuery, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.read(c.query), c.want);
  }
}

// A missing query, passed as nullopt, must read like the empty string in the table.
TEST(ReadQuery, AbsentQueryIsEmpty) {
  auto r = read_query<WorkspaceQuery>(std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->project_documents.has_value());
}

}  // namespace
}  // namespace qw::json::testing
