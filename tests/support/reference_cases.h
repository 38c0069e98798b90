#pragma once

// The recorded reading cases: a tab-separated file of lines "record, input, flags, answer", where
// the flag "esc" unescapes the input and "gen" expands its generators. Header-only, so that the
// engine's tests use it without the server's helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/convert.h"
#include "json/query_string.h"
#include "json/request_body.h"

namespace qw::test {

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

// \n, \r, \t, \\ and \xHH; any other backslash pair stays.
inline std::string unescape_case_input(std::string_view s) {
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

inline std::vector<std::string> split_case_fields(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string_view::npos; start = at + 1) {
    parts.emplace_back(s.substr(start, at - start));
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

// {{nest:N:OPEN:CLOSE}} and {{rep:N:TEXT}}.
inline std::string generate_case_input(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t open; (open = s.find("{{", i)) != std::string_view::npos;) {
    out += s.substr(i, open - i);
    std::size_t close = s.find("}}", open);
    std::vector<std::string> parts = split_case_fields(s.substr(open + 2, close - open - 2), ':');
    int n = std::stoi(parts[1]);
    if (parts[0] == "nest") {
      for (int k = 0; k < n; ++k) out += parts[2];
      for (int k = 0; k < n; ++k) out += parts[3];
    } else {
      for (int k = 0; k < n; ++k) out += parts[2];
    }
    i = close + 2;
  }
  out += s.substr(i);
  return out;
}

// The answer a case's input gets when read as its record.
using CaseReading = std::function<std::string(std::string_view)>;
using CaseReadings = std::map<std::string, CaseReading, std::less<>>;

// Reads every case of the file at `path` (below the source tree) with the reading its record
// names, and expects the recorded answer.
inline void expect_reference_cases(const std::string& path, const CaseReadings& readings) {
  const char* root = std::getenv("QW_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::string(root) + "/" + path);
  ASSERT_TRUE(in.good()) << path;
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols = split_case_fields(line, '\t');
    ASSERT_EQ(cols.size(), 4u) << line;
    std::string input = cols[1];
    if (cols[2].find("esc") != std::string::npos) input = unescape_case_input(input);
    if (cols[2].find("gen") != std::string::npos) input = generate_case_input(input);
    SCOPED_TRACE(cols[0] + " " + cols[1]);
    auto reading = readings.find(cols[0]);
    ASSERT_NE(reading, readings.end()) << "no reading for " << cols[0];
    EXPECT_EQ(reading->second(input), cols[3]);
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace qw::test
