/*
 * Reads and writes the stored text of canvas proposals; writing can fail too, so check its result
 * before storing anything.
 */
#include "records/run_canvas_proposal.h"

#include "json/convert.h"
#include "records/stored_text.h"

namespace qw::records {

std::expected<CanvasProposal, json::JsonError> deserialize_canvas_proposal_json(std::string_view text) {
  return json::from_stored_json_text<CanvasProposal>(text);
}

std::expected<std::string, json::JsonError> write_canvas_proposal_json(const CanvasProposal& proposal) {
  return stored_json_text(proposal);
}

}  // namespace qw::records
