#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"

// Relations between research items, the claims they may carry with their human reviews and
// evidence, and the typed endpoints of a relation. Each record is described once; readers and
// writers come from the descriptions through the JSON engine (json/convert.h).
namespace qw::records {

enum class ClaimStatus { analogy, candidate, verified, supported, established, refuted };
constexpr auto describe_json(json::Tag<ClaimStatus>) {
  return json::unit_enum<ClaimStatus>("analogy", "candidate", "verified", "supported", "established", "refuted");
}

// "verified", "supported", "established" and "refuted": the states only a human review sets.
constexpr bool is_past_candidate(ClaimStatus status) {
  return status != ClaimStatus::analogy && status != ClaimStatus::candidate;
}

enum class EvidenceRole { support, derivation, counterexample };
constexpr auto describe_json(json::Tag<EvidenceRole>) {
  return json::unit_enum<EvidenceRole>("support", "derivation", "counterexample");
}

// A document version offered as evidence, or one anchored excerpt of it. Unknown keys are refused.
struct EvidenceRef {
  std::string document_id;
  std::int64_t version = 0;
  std::optional<std::string> anchor_id;  // none: the whole version
  EvidenceRole role = EvidenceRole::support;
  std::string note;
  bool operator==(const EvidenceRef&) const = default;
};
constexpr auto describe_json(json::Tag<EvidenceRef>) {
  using E = EvidenceRef;
  return json::record<E>("EvidenceRef", json::UnknownKeys::refuse, json::required("document_id", &E::document_id),
                         json::required("version", &E::version), json::optional_defaulted("anchor_id", &E::anchor_id),
                         json::required("role", &E::role), json::required("note", &E::note));
}

// One human review of a claim. The review route appends these itself; the record only carries
// them, so a review read from JSON says nothing about who made it (see RelationInput).
struct ClaimReview {
  std::int64_t claim_revision = 0;
  ClaimStatus status = ClaimStatus::analogy;
  std::vector<EvidenceRef> evidence;
  std::string reason;
  std::string confirmed_at;
  std::string confirmed_by;
  bool operator==(const ClaimReview&) const = default;
};
constexpr auto describe_json(json::Tag<ClaimReview>) {
  using R = ClaimReview;
  return json::record<R>("ClaimReview", json::required("claim_revision", &R::claim_revision),
                         json::required("status", &R::status), json::required("evidence", &R::evidence),
                         json::required("reason", &R::reason), json::required("confirmed_at", &R::confirmed_at),
                         json::required("confirmed_by", &R::confirmed_by));
}

struct Claim {
  ClaimStatus status = ClaimStatus::analogy;
  std::string conditions;
  std::string counterexamples;
  std::vector<std::string> sources;
  std::string mapping;
  std::vector<std::string> preserved_operations;
  std::string missing_proof;
  std::string next_validation;
  std::int64_t revision = 1;  // a claim starts at revision one, not zero
  std::vector<ClaimReview> reviews;
  bool review_required = false;
  bool operator==(const Claim&) const = default;
};
constexpr auto describe_json(json::Tag<Claim>) {
  using C = Claim;
  return json::record<C>("Claim", json::required("status", &C::status), json::required("conditions", &C::conditions),
                         json::required("counterexamples", &C::counterexamples),
                         json::required("sources", &C::sources), json::defaulted("mapping", &C::mapping),
                         json::defaulted("preserved_operations", &C::preserved_operations),
                         json::defaulted("missing_proof", &C::missing_proof),
                         json::defaulted("next_validation", &C::next_validation),
                         json::defaulted("revision", &C::revision), json::defaulted("reviews", &C::reviews),
                         json::defaulted("review_required", &C::review_required));
}

// The variants of a typed relation end. Each refuses keys that are not its own fields.
struct ResearchDocument {
  std::string id;
  bool operator==(const ResearchDocument&) const = default;
};
constexpr auto describe_json(json::Tag<ResearchDocument>) {
  return json::record<ResearchDocument>("ResearchDocument", json::UnknownKeys::refuse,
                                        json::required("id", &ResearchDocument::id));
}

struct ResearchAnchor {
  std::string id;
  bool operator==(const ResearchAnchor&) const = default;
};
constexpr auto describe_json(json::Tag<ResearchAnchor>) {
  return json::record<ResearchAnchor>("ResearchAnchor", json::UnknownKeys::refuse,
                                      json::required("id", &ResearchAnchor::id));
}

// An object of a canvas scene that a context froze.
struct ResearchCanvasObject {
  std::string context_id;
  std::string canvas_id;
  std::string instance_id;
  bool operator==(const ResearchCanvasObject&) const = default;
};
constexpr auto describe_json(json::Tag<ResearchCanvasObject>) {
  using O = ResearchCanvasObject;
  return json::record<O>("ResearchCanvasObject", json::UnknownKeys::refuse,
                         json::required("context_id", &O::context_id), json::required("canvas_id", &O::canvas_id),
                         json::required("instance_id", &O::instance_id));
}

// Tagged by "type": "document", "anchor" or "canvas_object"; the tag is always a name, never an index.
struct ResearchEndpoint : std::variant<ResearchDocument, ResearchAnchor, ResearchCanvasObject> {
  using variant::variant;
};
constexpr auto describe_json(json::Tag<ResearchEndpoint>) {
  return json::tagged<ResearchEndpoint>("ResearchEndpoint", json::VariantName{"document", "Document"},
                                        json::VariantName{"anchor", "Anchor"},
                                        json::VariantName{"canvas_object", "CanvasObject"});
}

struct Relation {
  std::string id;
  std::string workspace_id;
  std::string source_id;
  std::string target_id;
  std::optional<ResearchEndpoint> source_ref;
  std::optional<ResearchEndpoint> target_ref;
  std::string kind;
  std::string label;
  bool include_in_context = false;
  std::int64_t context_order = 0;
  std::optional<Claim> claim;
  std::string created_at;
  bool operator==(const Relation&) const = default;
};
constexpr auto describe_json(json::Tag<Relation>) {
  using R = Relation;
  // The array form may end before the two references; the claim's element must be there.
  return json::record<R>("Relation", json::required("id", &R::id), json::required("workspace_id", &R::workspace_id),
                         json::required("source_id", &R::source_id), json::required("target_id", &R::target_id),
                         json::optional_defaulted("source_ref", &R::source_ref),
                         json::optional_defaulted("target_ref", &R::target_ref), json::required("kind", &R::kind),
                         json::required("label", &R::label),
                         json::required("include_in_context", &R::include_in_context),
                         json::required("context_order", &R::context_order), json::optional("claim", &R::claim),
                         json::required("created_at", &R::created_at));
}

// Stored columns: the `claim`, `source_ref` and `target_ref` texts of a relation row (exactly one
// value, whitespace around it), and their compact text.
std::expected<Claim, json::JsonError> claim_from_json_text(std::string_view text);
std::string write_claim_json(const Claim& claim);
std::expected<ResearchEndpoint, json::JsonError> research_endpoint_from_json_text(std::string_view text);
std::string write_research_endpoint_json(const ResearchEndpoint& endpoint);

// A relation as a JSON value, for the relation lists of answers assembled as values.
json::Value relation_to_value(const Relation& relation);

}  // namespace qw::records
