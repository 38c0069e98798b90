#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "records/workspace.h"

// The search of a workspace's documents: case is ignored, titles and content texts are ranked
// apart by the position of their first match and the two rankings fused by reciprocal rank.
namespace qw::research {

// How many characters of a document's content text an answer shows.
inline constexpr std::size_t kExcerptChars = 240;

struct SearchHit {
  std::string document_id;
  std::string excerpt;  // the opening of the content text, its case unchanged
  float score = 0;      // 1 for first place in both rankings, 0.5 for first place in one
  std::string title;
  std::int64_t version = 0;
  bool operator==(const SearchHit&) const = default;
};

// A document's place in the answer: its id and its normalised score.
struct RankedDocument {
  std::string document_id;
  float score = 0;
};

// Ranks documents handed in one at a time. Of each document whose lower-cased title or content
// text (blocks joined by two line feeds) holds the lower-cased query it keeps only the id and the
// positions of the first matches, never its text, so memory grows with the number of matching
// documents alone. Not thread-safe.
class SearchRanking {
 public:
  explicit SearchRanking(std::string_view query);

  void add(const records::Document& document);

  // The matching documents best first, at most `limit` of them; ties go to the smaller id (byte
  // order). Documents are ranked as if all had been given at once, in any order.
  std::vector<RankedDocument> best(std::uint64_t limit) const;

 private:
  struct Match {
    std::size_t position;  // byte offset of the first match in the lower-cased text
    std::size_t document;  // index into ids_
  };

  std::string needle_;
  std::vector<std::string> ids_;  // of the matching documents, in the order given
  std::vector<Match> title_matches_;
  std::vector<Match> content_matches_;
  std::string text_;     // scratch: the content text of the document being added
  std::string lowered_;  // scratch: its lower-cased title or text
};

// The answer's item for `document` at `score`: its excerpt, title and current version.
SearchHit make_search_hit(const records::Document& document, float score);

// The documents whose lower-cased title or content text holds the lower-cased `query`, best
// first, at most `limit` of them, as SearchRanking ranks them. Pure; never fails.
std::vector<SearchHit> search_documents(const std::vector<records::Document>& documents, std::string_view query,
                                        std::uint64_t limit);

// A hit as the search answer writes it: {"document_id","excerpt","score","title","version"}.
json::Value search_hit_to_value(const SearchHit& hit);

}  // namespace qw::research
