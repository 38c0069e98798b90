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

// The documents whose lower-cased title or content text (blocks joined by two line feeds) holds
// the lower-cased `query`, best first, at most `limit` of them. Ties go to the smaller id (byte
// order). Pure; never fails.
std::vector<SearchHit> search_documents(const std::vector<records::Document>& documents, std::string_view query,
                                        std::uint64_t limit);

// A hit as the search answer writes it: {"document_id","excerpt","score","title","version"}.
json::Value search_hit_to_value(const SearchHit& hit);

}  // namespace qw::research
