#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "records/workspace.h"

// The in-memory search of a workspace's documents: case is ignored, titles and content texts are
// ranked apart by the position of their first match and the two rankings fused by reciprocal rank.
namespace qw::research {

// A kept hit as the search hands it over: the fused score (the sum of 1/(rank + 60) over the title
// and the content ranking, ranks from 1, in 32-bit arithmetic) and the document it found, which
// refers into the list searched.
struct SearchHit {
  float fused_score = 0;
  const records::Document* document = nullptr;
};

// A document's place in the answer: its id and its fused score.
struct RankedDocument {
  std::string document_id;
  float fused_score = 0;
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

// The documents whose lower-cased title or content text (blocks joined by two line feeds) holds
// the lower-cased `query`, best first, at most `limit` of them. Ties go to the smaller id (byte
// order). Pure; never fails.
std::vector<SearchHit> search_documents(const std::vector<records::Document>& documents, std::string_view query,
                                        std::uint64_t limit);

// A hit as the search answer lists it: {"document_id", "excerpt", "score", "title", "version"} in
// that key order. "excerpt" is the first 240 characters (Unicode scalar values) of the content
// text; "score" the fused score divided by the best one possible (2/61) in 32-bit arithmetic, so 1
// for first place in both rankings and at most 0.5 for a hit in one, widened to 64 bits.
json::Value search_result_item(const SearchHit& hit);

}  // namespace qw::research
