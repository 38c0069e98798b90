#include "research/workspace_search.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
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

struct Hit {
  std::size_t position;  // byte offset of the first match in the lower-cased text
  const records::Document* document;
};

void sort_hits(std::vector<Hit>& hits) {
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.document->id < b.document->id;
  });
}

struct Scored {
  float score = 0;
  const records::Document* document = nullptr;
};

void add_ranks(const std::vector<Hit>& hits, std::map<std::string_view, Scored>& table) {
  std::size_t rank = 0;
  for (const Hit& hit : hits) {
    ++rank;
    Scored& entry = table[hit.document->id];
    entry.document = hit.document;
    float term = 1.0f / (static_cast<float>(rank) + kRankOffset);
    entry.score += term;
  }
}

}  // namespace

std::vector<SearchHit> search_documents(const std::vector<records::Document>& documents, std::string_view query,
                                        std::uint64_t limit) {
  const std::string needle = util::lowercase(query);
  std::vector<Hit> title_hits;
  std::vector<Hit> content_hits;
  for (const records::Document& document : documents) {
    if (auto at = find_first_occurrence(util::lowercase(document.title), needle)) title_hits.push_back({*at, &document});
    if (auto at = find_first_occurrence(util::lowercase(records::blocks_plain_text(document.content)), needle)) {
      content_hits.push_back({*at, &document});
    }
  }
  sort_hits(title_hits);
  sort_hits(content_hits);

  std::map<std::string_view, Scored> table;
  add_ranks(title_hits, table);
  add_ranks(content_hits, table);
  std::vector<Scored> ranked;
  for (const auto& [id, entry] : table) ranked.push_back(entry);
  std::stable_sort(ranked.begin(), ranked.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.document->id < b.document->id;
  });

  // `limit` comes from the request: it only bounds the loop, nothing is reserved from it.
  std::vector<SearchHit> answer;
  for (const Scored& entry : ranked) {
    if (answer.size() >= limit) break;
    answer.push_back(SearchHit{entry.score, entry.document});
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
