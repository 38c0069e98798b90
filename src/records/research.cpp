/*
 * Reads and writes the JSON texts of claims and relation ends, and turns whole relations into
 * values.
 */
#include "records/research.h"

#include "json/convert.h"

namespace qw::records {

std::expected<Claim, json::JsonError> claim_from_json_text(std::string_view text) {
  return json::from_stored_json_text<Claim>(text);
}
// A claim has no floating-point member, so unlike a context its writing returns no failure.
std::string write_claim_json(const Claim& claim) { return json::to_json_text(claim); }

std::expected<ResearchEndpoint, json::JsonError> research_endpoint_from_json_text(std::string_view text) {
  return json::from_stored_json_text<ResearchEndpoint>(text);
}
std::string write_research_endpoint_json(const ResearchEndpoint& endpoint) { return json::to_json_text(endpoint); }

json::Value relation_to_value(const Relation& relation) { return json::to_json_value(relation); }

}  // namespace qw::records
