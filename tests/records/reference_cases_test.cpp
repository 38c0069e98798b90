// The reference reading cases that concern these records, read into the real records.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/query_string.h"
#include "json/request_body.h"
#include "records/context.h"
#include "records/research_input.h"
#include "records/research_reference.h"
#include "records/run_input.h"
#include "records/scene_canvas.h"
#include "records/workspace_input.h"

namespace qw::records {
namespace {

template <class T>
std::string ok_answer(const T& value) {
  return "OK " + json::to_json_text(value) + " | VALUE " + json::to_json_text(json::to_json_value(value));
}

template <class T>
std::string body_answer(std::string_view body) {
  auto r = json::read_json_body<T>("application/json", body);
  if (!r) return std::to_string(r.error().status) + " " + r.error().text;
  return ok_answer(*r);
}

template <class T>
std::string query_answer(std::string_view query) {
  auto r = json::read_query<T>(query);
  if (!r) return std::to_string(r.error().status) + " " + r.error().text;
  return ok_answer(*r);
}

using Reading = std::function<std::string(std::string_view)>;

const std::map<std::string, Reading, std::less<>> kReadings = {
    {"NameInput", body_answer<NameInput>},
    {"NewDocument", body_answer<NewDocument>},
    {"RestoreInput", body_answer<RestoreInput>},
    {"ExpectedVersion", body_answer<ExpectedVersion>},
    {"DocumentUpdate", body_answer<DocumentUpdate>},
    {"AnchorInput", body_answer<AnchorInput>},
    {"Manifest", body_answer<Manifest>},
    {"TextBlock", body_answer<TextBlock>},
    {"EntryKind", body_answer<EntryKind>},
    {"EvidenceRef", body_answer<EvidenceRef>},
    {"ResearchEndpoint", body_answer<ResearchEndpoint>},
    {"ReviewInput", body_answer<ReviewInput>},
    {"RelationInput", body_answer<RelationInput>},
    {"MaterialReference", body_answer<MaterialReference>},
    {"ContextInput", body_answer<ContextInput>},
    {"WriteScope", body_answer<WriteScope>},
    {"CanvasObject", body_answer<CanvasObject>},
    {"EditInput", body_answer<EditInput>},
    {"PlaceInput", body_answer<PlaceInput>},
    {"query:SearchQuery", query_answer<SearchQuery>},
    {"query:WorkspaceQuery", query_answer<WorkspaceQuery>},
};

// The "esc" flag: \n, \r, \t, \\ and \xHH; any other backslash pair stays.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (s[i] == '\\' && (next == 'n' || next == 'r' || next == 't' || next == '\\')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
      ++i;
    } else if (s[i] == '\\' && next == 'x' && i + 3 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) {
    parts.push_back(s.substr(start, at - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

// The "gen" flag: {{nest:N:OPEN:CLOSE}} and {{rep:N:TEXT}}.
std::string generate(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t open; (open = s.find("{{", i)) != std::string::npos;) {
    out += s.substr(i, open - i);
    std::size_t close = s.find("}}", open);
    std::vector<std::string> parts = split(s.substr(open + 2, close - open - 2), ':');
    int n = std::stoi(parts[1]);
    if (parts[0] == "nest") {
      for (int k = 0; k < n; ++k) out += parts[2];
      for (int k = 0; k < n; ++k) out += parts[3];
    } else {
      for (int k = 0; k < n; ++k) out += parts[2];
    }
    i = close + 2;
  }
  return out + s.substr(i);
}

TEST(ReferenceCases, RecordsReadAsRecorded) {
  const char* root = std::getenv("QW_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/tests/records/fixtures/json-reading-cases.tsv");
  ASSERT_TRUE(in.good());
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols = split(line, '\t');
    ASSERT_EQ(cols.size(), 4u) << line;
    std::string body = cols[1];
    if (cols[2].find("esc") != std::string::npos) body = unescape(body);
    if (cols[2].find("gen") != std::string::npos) body = generate(body);
    SCOPED_TRACE(cols[0] + " " + cols[1]);
    auto reading = kReadings.find(cols[0]);
    ASSERT_NE(reading, kReadings.end()) << "no reading for " << cols[0];
    EXPECT_EQ(reading->second(body), cols[3]);
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace qw::records
