#include "proposals/canvas_proposal_store.h"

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

}  // namespace qw::proposals
