/*
 * Changes or turns down a pending proposal by loading the whole record, checking it, altering it
 * in memory and writing it back. Editing runs in a transaction that only its last step commits, so
 * an earlier return leaves nothing committed. Rejecting makes a single write and opens no
 * transaction of its own.
 */
#include "proposals/canvas_proposal_edit.h"

#include <utility>

#include "db/canvas_statements.h"
#include "db/context_statements.h"
#include "db/transaction.h"
#include "proposals/canvas_action_validation.h"
#include "proposals/canvas_id_map.h"
#include "proposals/canvas_proposal_store.h"
#include "proposals/canvas_proposal_view.h"
#include "proposals/storage_result.h"

namespace qw::proposals {

namespace {

constexpr std::string_view kAlreadyHandled = "提案已处理";

}  // namespace

std::expected<json::Value, error::ApiError> edit_canvas_proposal(db::Connection& c, std::string_view id,
                                                                 records::EditInput input) {
  auto transaction = from_storage(db::Transaction::begin(c));
  if (!transaction) return std::unexpected(transaction.error());
  auto proposal = load_canvas_proposal(c, id);
  if (!proposal) return std::unexpected(proposal.error());
  if (proposal->revision != input.expected_revision) {
    return std::unexpected(error::api_error_version_conflict(proposal->revision));
  }
  if (proposal->status != records::ProposalStatus::pending) {
    return std::unexpected(error::api_error_invalid_input(kAlreadyHandled));
  }
  auto context = from_storage(db::get_context(c, proposal->context_id));
  if (!context) return std::unexpected(context.error());
  if (auto valid = validate_canvas_actions(*context, input.actions); !valid) return std::unexpected(valid.error());
  // This check is optional: without an expected canvas revision, the edit goes through even if the
  // canvas has moved. It compares with the caller's number; the proposal's own canvas revision is
  // neither read nor changed here.
  if (input.expected_canvas_revision) {
    auto canvas = from_storage(db::get_canvas(c, proposal->canvas_id));
    if (!canvas) return std::unexpected(canvas.error());
    if (canvas->revision != *input.expected_canvas_revision) {
      return std::unexpected(error::api_error_version_conflict(canvas->revision));
    }
  }
  // Has to run before the next line moves the actions out of the input. The old map goes in so
  // that keys still present keep their ids.
  proposal->id_map = build_id_map(input.actions, proposal->id_map);
  proposal->actions = std::move(input.actions);
  // An edit at revision 4 stores 5, so a second editor still sending 4 gets a conflict that names
  // 5.
  if (auto raised = raise_revision(*proposal); !raised) return std::unexpected(raised.error());
  if (auto stored = save_canvas_proposal(c, *proposal); !stored) return std::unexpected(stored.error());
  if (auto committed = from_storage(transaction->commit()); !committed) return std::unexpected(committed.error());
  return canvas_proposal_view(*proposal);
}

std::expected<json::Value, error::ApiError> reject_canvas_proposal(db::Connection& c, std::string_view id,
                                                                   std::int64_t expected_revision) {
  auto proposal = load_canvas_proposal(c, id);
  if (!proposal) return std::unexpected(proposal.error());
  // Tested before the revision so that a repeated request succeeds: rejecting at revision 3 stores
  // 4, and sending 3 again answers the view instead of a conflict.
  if (proposal->status == records::ProposalStatus::rejected) return canvas_proposal_view(*proposal);
  if (proposal->revision != expected_revision) {
    return std::unexpected(error::api_error_version_conflict(proposal->revision));
  }
  if (proposal->status != records::ProposalStatus::pending) {
    return std::unexpected(error::api_error_invalid_input(kAlreadyHandled));
  }
  proposal->status = records::ProposalStatus::rejected;
  if (auto raised = raise_revision(*proposal); !raised) return std::unexpected(raised.error());
  if (auto stored = save_canvas_proposal(c, *proposal); !stored) return std::unexpected(stored.error());
  return canvas_proposal_view(*proposal);
}

}  // namespace qw::proposals
