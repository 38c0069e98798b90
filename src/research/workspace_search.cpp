#include "research/workspace_search.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

#include "records/block_text.h"
#include "research/excerpt.h"
#include "util/unicode_text.h"

namespace qw::research {

namespace {

// The 32-bit float nearest to 2/61: the score of first place in both rankings.
constexpr float kBestScore = 0.032786883f;
// How many characters of a document's content text an item shows.
constexpr std::size_t kExcerptChars = 240;
// Reciprocal-rank fusion's usual damping constant.
constexpr float kRankOffset = 60.0f;

// The content text of `content`, built in `out` so that one buffer serves every document.
void content_text_into(const records::Content& content, std::string& out) {
  out.clear();
  for (std::size_t block_idx = 0; block_idx < content.blocks.size(); ++block_idx) {
    if (block_idx > 0) out += "\n\n";
    out += content.blocks[block_idx].text;
  }
}

}  // namespace

SearchRanking::SearchRanking(std::string_view query) : needle_(util::lowercase(query)) {}

void SearchRanking::add(const records::Document& document) {
  const std::size_t index = ids_.size();
  bool matched = false;
  util::lowercase_into(document.title, lowered_);
  if (auto at = find_first_occurrence(lowered_, needle_)) {
    title_matches_.push_back({*at, index});
    matched = true;
  }
  content_text_into(document.content, text_);
  util::lowercase_into(text_, lowered_);
  if (auto at = find_first_occurrence(lowered_, needle_)) {
    content_matches_.push_back({*at, index});
    matched = true;
  }
  if (matched) ids_.push_back(document.id);
}

std::vector<RankedDocument> SearchRanking::best(std::uint64_t limit) const {
  auto by_position = [this](const Match& a, const Match& b) {
    if (a.position != b.position) return a.position < b.position;
    return ids_[a.document] < ids_[b.document];
  };
  std::vector<float> scores(ids_.size(), 0.0f);
  // Titles first, then texts: the order of the two additions is the order of the float sums.
  for (std::vector<Match> matches : {title_matches_, content_matches_}) {
    std::sort(matches.begin(), matches.end(), by_position);
    std::size_t rank = 0;
    for (const Match& match : matches) {
      ++rank;
      scores[match.document] += 1.0f / (static_cast<float>(rank) + kRankOffset);
    }
  }
  std::vector<std::size_t> order(ids_.size());
  for (std::size_t document = 0; document < order.size(); ++document) order[document] = document;
  auto better = [&](std::size_t a, std::size_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    return ids_[a] < ids_[b];
  };
  // `limit` comes from the request: it only bounds the loop, nothing is reserved from it.
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(limit, order.size()));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), better);
  std::vector<RankedDocument> ranked;
  for (std::size_t place = 0; place < kept; ++place) ranked.push_back({ids_[order[place]], scores[order[place]]});
  return ranked;
}

std::vector<SearchHit> search_documents(const std::vector<records::Document>& documents, std::string_view query,
                                        std::uint64_t limit) {
  SearchRanking ranking(query);
  std::map<std::string_view, const records::Document*> by_id;
  for (const records::Document& document : documents) {
    ranking.add(document);
    by_id.emplace(document.id, &document);
  }
  std::vector<SearchHit> answer;
  for (const RankedDocument& ranked : ranking.best(limit)) {
    answer.push_back(SearchHit{ranked.fused_score, by_id.at(ranked.document_id)});
  }
  return answer;
}

json::Value search_result_item(const SearchHit& hit) {
  const records::Document& document = *hit.document;
  const float score = hit.fused_score / kBestScore;
  const std::string text = records::blocks_plain_text(document.content);
  json::Object item{
      {"document_id", json::Value(document.id)},
      {"excerpt", json::Value(leading_chars(text, kExcerptChars))},
      {"score", json::Value(static_cast<double>(score))},
      {"title", json::Value(document.title)},
      {"version", json::Value(document.current_version)},
  };
  return json::Value(std::move(item));
}

}  // namespace qw::research
