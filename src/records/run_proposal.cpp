/*
 * Converts proposal statuses to and from JSON and text proposals to JSON only, all through the
 * descriptions in the header.
 */
#include "records/run_proposal.h"

#include "json/convert.h"

namespace qw::records {

std::expected<ProposalStatus, std::string> match_proposal_status_variant(std::string_view name) {
  ProposalStatus status{};
  std::string message;
  // The starting value is pending, itself a valid status, so only this bool tells a parsed name
  // from a failed one.
  if (!json::Codec<ProposalStatus>::read_query(name, status, message)) return std::unexpected(std::move(message));
  return status;
}
json::Value proposal_status_to_value(ProposalStatus status) { return json::to_json_value(status); }
std::expected<ProposalStatus, json::JsonError> proposal_status_from_value(const json::Value& value) {
  return json::from_json_value<ProposalStatus>(value);
}

json::Value proposal_to_value(const Proposal& proposal) { return json::to_json_value(proposal); }

}  // namespace qw::records
