/*
 * Pins the order, the scores and the JSON of a workspace search. A document can place in two
 * lists, one for titles and one for contents, sorted by where the query first occurs; its fused
 * score is the sum of 1 / (60 + place) over the lists it is in. search_documents takes the
 * documents at once, SearchRanking is fed one by one, and both must agree. search_result_item then
 * scales the score so that first place in both lists shows as 1.
 */
#include "research/workspace_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/writer.h"

namespace qw::research {
namespace {

// Blocks get the ids b0, b1 and so on. Passing no texts gives a document that can place only by
// its title.
records::Document doc(std::string id, std::string title, std::vector<std::string> texts) {
  records::Document document;
  document.id = std::move(id);
  document.title = std::move(title);
  document.current_version = 3;
  for (std::size_t i = 0; i < texts.size(); ++i) document.content.blocks.push_back({"b" + std::to_string(i), texts[i]});
  return document;
}

struct Want {
  std::string id;
  float score;
};

// The ranked ids with the scores their items show.
std::vector<Want> ranking(const std::vector<SearchHit>& hits) {
  std::vector<Want> out;
  for (const SearchHit& hit : hits) {
    // The score read here is the scaled one from the item, not the raw fused_score. It was widened
    // from 32 bits, so the cast back loses nothing.
    json::Value item = search_result_item(hit);
    out.push_back({item.find("document_id")->as_string(), static_cast<float>(item.find("score")->as_double())});
  }
  return out;
}

MATCHER_P(Ranks, want, "") {
  std::vector<Want> got = ranking(arg);
  // The size check comes first because the loop indexes want by the length of got. Scores are then
  // compared exactly, without a tolerance.
  if (got.size() != want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].id != want[i].id || got[i].score != want[i].score) return false;
  }
  return true;
}

// The scores below are the exact 32-bit results of the fusion.
const float kFirstBoth = 1.0f;
const float kFirstOne = 0.5f;
// Second place in one list gives 1/62, and the divisor is 2/61, the fused score of first place in
// both: about 0.4919.
const float kSecondOne = (1.0f / 62.0f) / 0.032786883f;

// Positions count bytes after lower-casing: in the title "éa" the a is at 2, in "ba" at 1, so b
// wins, though in both one character stands before it. Equal positions still take successive
// places by id, so the second of two equal matches scores kSecondOne and not 0.5.
TEST(SearchDocuments, RankingAndScores) {
  struct Case {
    const char* name;
    std::vector<records::Document> documents;
    std::string query;
    std::uint64_t limit;
    std::vector<Want> want;
  };
  const Case kCases[] = {
      {"first in both lists scores 1", {doc("a", "xy", {"xy"})}, "x", 20, {{"a", kFirstBoth}}},
      {"first in one list scores 0.5", {doc("a", "xy", {"zz"})}, "x", 20, {{"a", kFirstOne}}},
      {"title first and content first tie, ordered by id",
       {doc("b", "x", {"-"}), doc("a", "-", {"x"})}, "x", 20, {{"a", kFirstOne}, {"b", kFirstOne}}},
      {"earlier position ranks first", {doc("a", "ba", {}), doc("b", "ab", {})}, "a", 20,
       {{"b", kFirstOne}, {"a", kSecondOne}}},
      {"positions are bytes of the lower-cased text", {doc("a", "\xC3\xA9" "a", {}), doc("b", "ba", {})}, "a", 20,
       {{"b", kFirstOne}, {"a", kSecondOne}}},
      {"case is ignored", {doc("a", "-", {"xAbCx"}), doc("b", "-", {"xabcx"})}, "ABC", 20,
       {{"a", kFirstOne}, {"b", kSecondOne}}},
      {"capitals find accented small letters", {doc("a", "\xC3\xA9t\xC3\xA9", {})}, "\xC3\x89T\xC3\x89", 20,
       {{"a", kFirstOne}}},
      {"a leading space belongs to the query", {doc("a", "ab", {}), doc("b", "a b", {})}, " b", 20,
       {{"b", kFirstOne}}},
      {"blocks are joined by two line feeds", {doc("a", "-", {"one", "two"})}, "one\n\ntwo", 20, {{"a", kFirstOne}}},
      {"several occurrences count once", {doc("a", "-", {"x x x"}), doc("b", "-", {"-x"})}, "x", 20,
       {{"a", kFirstOne}, {"b", kSecondOne}}},
      {"limit 0", {doc("a", "x", {})}, "x", 0, {}},
      {"limit cuts the tail", {doc("a", "x", {}), doc("b", "-x", {})}, "x", 1, {{"a", kFirstOne}}},
      {"a huge limit reserves nothing", {doc("a", "x", {})}, "x", UINT64_MAX, {{"a", kFirstOne}}},
      {"no match", {doc("a", "x", {"y"})}, "z", 20, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(search_documents(c.documents, c.query, c.limit), Ranks(c.want));
  }
}

// The workspace is walked in whatever order SQLite finds its rows: the ranking must not depend on
// the order the documents come in, ties included.
TEST(SearchRanking, SameAnswerInEveryOrder) {
  // By title the places are d, e, c, b, and by text a, c, e, d, b; f matches nowhere. c and e tie
  // at 1/62 + 1/63, so the id decides between them, and the final order is d, c, e, b, a.
  std::vector<records::Document> documents{doc("d", "x", {"-x"}),    doc("a", "-", {"x"}),  doc("c", "-x", {"x"}),
                                           doc("b", "--x", {"--x"}), doc("e", "x", {"x"}), doc("f", "-", {"-"})};
  std::vector<RankedDocument> want;  // copied out: the hits point into the list, reordered below
  for (const SearchHit& hit : search_documents(documents, "X", 20)) want.push_back({hit.document->id, hit.fused_score});
  ASSERT_EQ(want.size(), 5u);
  auto by_id = [](const records::Document& l, const records::Document& r) { return l.id < r.id; };
  // next_permutation reaches every order only if it starts from the sorted one and uses the same
  // comparison; six distinct ids give 6! = 720.
  std::sort(documents.begin(), documents.end(), by_id);
  std::size_t orders = 0;
  do {
    SearchRanking ranking("X");
    for (const records::Document& document : documents) ranking.add(document);
    std::vector<RankedDocument> got = ranking.best(20);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t place = 0; place < got.size(); ++place) {
      EXPECT_EQ(got[place].document_id, want[place].document_id);
      EXPECT_EQ(got[place].fused_score, want[place].fused_score);
    }
    ++orders;
  } while (std::next_permutation(documents.begin(), documents.end(), by_id));
  EXPECT_EQ(orders, 720u);
  // "d" is first among the titles (before "e" by id) and fourth among the texts.
  EXPECT_EQ(want[0].document_id, "d");
  // This is the raw sum, before search_result_item scales it.
  EXPECT_EQ(want[0].fused_score, 1.0f / 61.0f + 1.0f / 64.0f);
}

TEST(SearchResultItem, ExcerptIsTheOpeningOfTheText) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\xE4\xB8\xAD";  // 300 CJK characters
  const records::Document documents[] = {doc("a", "T", {"Short", "Text"}), doc("b", "t2", {long_text + "END"}),
                                         doc("c", "t3", {})};
  struct Case {
    // The hit made below points at this document, so the case refers to the array, which outlives
    // it.
    const records::Document& document;
    std::string want;
  };
  const Case kCases[] = {
      {documents[0], "Short\n\nText"},
      {documents[1], long_text.substr(0, 720)},  // 240 characters of 3 bytes, no ellipsis
      {documents[2], ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.document.id);
    // The score is arbitrary, as only the excerpt and the title are checked.
    json::Value item = search_result_item(SearchHit{0.03f, &c.document});
    EXPECT_EQ(item.find("excerpt")->as_string(), c.want);
    EXPECT_EQ(item.find("title")->as_string(), c.document.title);
  }
}

TEST(SearchResultItem, KeysAndNumbers) {
  records::Document document = doc("id", "ti", {"ex"});
  document.current_version = 4;
  // Fused scores of first place in both rankings and in one ranking.
  const float first_both = 1.0f / 61.0f + 1.0f / 61.0f;
  const float first_one = 1.0f / 61.0f;
  EXPECT_EQ(json::to_json_text(search_result_item(SearchHit{first_both, &document})),
            R"({"document_id":"id","excerpt":"ex","score":1.0,"title":"ti","version":4})");
  EXPECT_EQ(json::to_json_text(search_result_item(SearchHit{first_one, &document})),
            R"({"document_id":"id","excerpt":"ex","score":0.5,"title":"ti","version":4})");
  // The 32-bit quotient widened exactly to 64 bits and written in the shortest form of that double,
  // not of the float (which would be 0.4919355).
  const float second_one = 1.0f / 62.0f;
  // The match must start at byte 35, just after the document_id and excerpt members, and the comma
  // in the pattern rules out further digits.
  EXPECT_EQ(json::to_json_text(search_result_item(SearchHit{second_one, &document})).find("\"score\":0.49193549156188965,"),
            35u);
}

}  // namespace
}  // namespace qw::research
