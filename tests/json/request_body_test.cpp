#include "json/request_body.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "json/query_string.h"
#include "test_records.h"

namespace qw::json::testing {
namespace {

std::string class_word(ErrorClass c) { return c == ErrorClass::data ? "data" : "syntax"; }

template <class T>
std::string ok_answer(const T& value) {
  return "OK " + to_json_text(value) + " | VALUE " + to_json_text(to_json_value(value));
}

template <class T>
std::string body_answer(std::string_view body) {
  auto r = read_json_body<T>("application/json", body);
  if (!r) return std::to_string(r.error().status) + " " + r.error().text;
  // What was accepted writes and reads back to the same record.
  auto again = from_json_text<T>(to_json_text(*r));
  EXPECT_TRUE(again.has_value()) << to_json_text(*r);
  if (again) {
    EXPECT_TRUE(*again == *r) << to_json_text(*r);
  }
  return ok_answer(*r);
}

template <class T>
std::string query_answer(std::string_view query) {
  auto r = read_query<T>(query);
  if (!r) return std::to_string(r.error().status) + " " + r.error().text;
  return ok_answer(*r);
}

template <class T>
std::string buffered_ref_answer(std::string_view text) {
  auto content = buffered_from_json_text(text);
  if (!content) return "ERR[" + class_word(content.error().error_class) + "] " + content.error().text();
  auto r = from_buffered_ref<T>(*content);
  if (!r) return "ERR[" + class_word(r.error().error_class) + "] " + r.error().text();
  return ok_answer(*r);
}

using Reading = std::function<std::string(std::string_view)>;

const std::map<std::string, Reading, std::less<>>& readings() {
  static const std::map<std::string, Reading, std::less<>> kReadings = {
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

// \n, \r, \t, \\ and \xHH; any other backslash pair stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[i + 1];
    if (n == 'n' || n == 'r' || n == 't' || n == '\\') {
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : '\\';
      ++i;
    } else if (n == 'x' && i + 3 < s.size() + 1) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// {{nest:N:OPEN:CLOSE}} and {{rep:N:TEXT}}.
std::string generate(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = s.find("{{", i);
    if (open == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    out += s.substr(i, open - i);
    std::size_t close = s.find("}}", open);
    std::string directive(s.substr(open + 2, close - open - 2));
    std::vector<std::string> parts;
    std::stringstream ss(directive);
    for (std::string part; std::getline(ss, part, ':');) parts.push_back(part);
    int n = std::stoi(parts[1]);
    if (parts[0] == "nest") {
      for (int k = 0; k < n; ++k) out += parts[2];
      for (int k = 0; k < n; ++k) out += parts[3];
    } else {
      for (int k = 0; k < n; ++k) out += parts[2];
    }
    i = close + 2;
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cols;
}

TEST(ReferenceCases, EveryLineReadsAsRecorded) {
  const char* root = std::getenv("QW_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/tests/json/fixtures/json-reading-cases.tsv");
  ASSERT_TRUE(in.good());
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols = split_tabs(line);
    ASSERT_EQ(cols.size(), 4u) << line;
    const std::string& record = cols[0];
    std::string body = cols[1];
    if (cols[2].find("esc") != std::string::npos) body = unescape(body);
    if (cols[2].find("gen") != std::string::npos) body = generate(body);
    SCOPED_TRACE(record + " " + cols[1]);
    auto reading = readings().find(record);
    ASSERT_NE(reading, readings().end()) << "no reading for " << record;
    EXPECT_EQ(reading->second(body), cols[3]);
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

TEST(ContentType, JsonMediaTypesOnly) {
  struct Case {
    std::string_view value;
    bool json;
  };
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
  EXPECT_EQ(read_json_body<NameInput>(std::nullopt, R"({"name":"a"})").error(), content_type_refusal());
  EXPECT_EQ(read_json_body<NameInput>("text/json", R"({"name":"a"})").error().status, 415);
  EXPECT_EQ(content_type_refusal().text, "Expected request with `Content-Type: application/json`");
  EXPECT_EQ(body_too_large_refusal(), (Refusal{413, "Failed to buffer the request body: length limit exceeded"}));
  EXPECT_EQ(body_buffer_refusal("connection reset"), (Refusal{400, "Failed to buffer the request body: connection reset"}));
  auto ok = read_json_body<RestoreInput>("application/json", "[1,2]\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->version, 2);
}

}  // namespace
}  // namespace qw::json::testing
