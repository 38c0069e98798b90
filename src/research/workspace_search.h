#pragma once

#include <cstdint>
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
