#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/refusal.h"
#include "records/research.h"

// The bodies of the relation create, change and review routes.
namespace qw::records {

// One record for create and change, so every member is optional; null and absence are the same.
// A claim sent here may carry reviews: the reading keeps them as sent, and the relation routes
// must drop them, since only the review route records a human review.
struct RelationInput {
  std::optional<std::string> source_id;
  std::optional<std::string> target_id;
  std::optional<ResearchEndpoint> source_ref;
  std::optional<ResearchEndpoint> target_ref;
  std::optional<std::string> kind;
  std::optional<std::string> label;
  std::optional<bool> include_in_context;
  std::optional<std::int64_t> context_order;
  std::optional<Claim> claim;
  std::optional<std::int64_t> expected_claim_revision;
  bool operator==(const RelationInput&) const = default;
};
constexpr auto describe_json(json::Tag<RelationInput>) {
  using R = RelationInput;
  return json::record<R>("RelationInput", json::optional("source_id", &R::source_id),
                         json::optional("target_id", &R::target_id), json::optional("source_ref", &R::source_ref),
                         json::optional("target_ref", &R::target_ref), json::optional("kind", &R::kind),
                         json::optional("label", &R::label),
                         json::optional("include_in_context", &R::include_in_context),
                         json::optional("context_order", &R::context_order), json::optional("claim", &R::claim),
                         json::optional("expected_claim_revision", &R::expected_claim_revision));
}

// A human review. Every member is required and unknown keys are refused, so the reviewer's
// identity and time cannot be sent: the route sets them.
struct ReviewInput {
  std::int64_t expected_claim_revision = 0;
  ClaimStatus status = ClaimStatus::analogy;
  std::vector<EvidenceRef> evidence;
  std::string reason;
  bool confirmed = false;
  bool operator==(const ReviewInput&) const = default;
};
constexpr auto describe_json(json::Tag<ReviewInput>) {
  using R = ReviewInput;
  return json::record<R>("ReviewInput", json::UnknownKeys::refuse,
                         json::required("expected_claim_revision", &R::expected_claim_revision),
                         json::required("status", &R::status), json::required("evidence", &R::evidence),
                         json::required("reason", &R::reason), json::required("confirmed", &R::confirmed));
}

// The record, or the framework's plain-text refusal (415, 400 or 422).
std::expected<RelationInput, json::Refusal> parse_relation_input_body(std::optional<std::string_view> content_type,
                                                                      std::string_view body);
std::expected<ReviewInput, json::Refusal> parse_review_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body);

}  // namespace qw::records
