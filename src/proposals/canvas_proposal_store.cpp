/*
 * Loads and saves whole proposal records, turning storage results into API errors, and steps the
 * revision that callers raise just before saving.
 */
#include "proposals/canvas_proposal_store.h"

#include <cstdint>
#include <limits>

#include "db/proposal_statements.h"
#include "proposals/storage_result.h"

namespace qw::proposals {

std::expected<records::CanvasProposal, error::ApiError> load_canvas_proposal(db::Connection& connection,
                                                                             std::string_view id) {
  return from_storage(db::get_canvas_proposal(connection, id));
}

std::expected<void, error::ApiError> save_canvas_proposal(db::Connection& connection,
                                                          const records::CanvasProposal& proposal) {
  return from_storage(db::update_canvas_proposal(connection, proposal));
}

std::expected<void, error::ApiError> raise_revision(records::CanvasProposal& proposal) {
  // Tested before adding because signed overflow is undefined behaviour. 9223372036854775806 still
  // rises to 9223372036854775807; the next call is refused. Callers may already have changed other
  // fields by then, so after a failure they must return without saving.
  if (proposal.revision == std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(error::api_error_internal_with_text("canvas proposal revision at the top of the 64-bit range"));
  }
  proposal.revision += 1;
  return {};
}

}  // namespace qw::proposals
