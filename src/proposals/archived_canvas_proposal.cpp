/*
 * Checks that an archived canvas proposal agrees with itself and with the archive around it. The
 * actions are validated first, then the ids assigned to them, then whether the status fits the
 * presence of an application record, and last who owns what that record holds. The first failure
 * ends the check with an invalid-input error; nothing is changed.
 */
#include "proposals/archived_canvas_proposal.h"

#include <algorithm>

#include "proposals/canvas_action_validation.h"
#include "proposals/canvas_id_map.h"
#include "util/uuid.h"

namespace qw::proposals {
namespace {

using namespace records;
using Result = std::expected<void, error::ApiError>;

constexpr std::string_view kIdMissing = "归档提案缺少分配的对象标识";
constexpr std::string_view kIdInvalid = "归档提案的对象标识无效或重复";
constexpr std::string_view kStatusMismatch = "归档提案状态与事务记录不一致";
constexpr std::string_view kForeignCanvas = "归档事务的画布归属无效";
constexpr std::string_view kForeignDocument = "归档事务的文稿归属无效";
constexpr std::string_view kForeignRelation = "归档事务的研究关系归属无效";
constexpr std::string_view kCreatedDocumentMissing = "归档事务缺少新建文稿记录";
constexpr std::string_view kCurrentDocumentMissing = "已应用的归档事务缺少当前文稿";

Result fail(std::string_view message) { return std::unexpected(error::api_error_invalid_input(message)); }

// `seen` spans all actions, so one id cannot serve two names. Ids are compared as parsed bytes, so
// two texts that parse to the same UUID count as a duplicate. Map entries that no action names are
// not examined.
Result check_id_map(const CanvasProposal& p) {
  std::set<std::array<std::uint8_t, 16>> seen;
  for (const CanvasAction& action : p.actions) {
    for (const std::string& name : id_map_names(action)) {
      auto entry = p.id_map.find(name);
      if (entry == p.id_map.end()) return fail(kIdMissing);
      auto uuid = util::parse_uuid(entry->second);
      if (!uuid || !seen.insert(*uuid).second) return fail(kIdInvalid);
    }
  }
  return {};
}

// Compares the record with the proposal's own canvas and workspace.
Result check_application(const CanvasProposal& p, const Application& a,
                         const std::set<std::string, std::less<>>& archive_document_ids) {
  // The canvas must match in id as well as workspace, in the states before and after, and in the
  // reverted state if there is one.
  auto own_canvas = [&](const Canvas& c) { return c.id == p.canvas_id && c.workspace_id == p.workspace_id; };
  if (!own_canvas(a.before_canvas) || !own_canvas(a.canvas) || (a.reverted_canvas && !own_canvas(*a.reverted_canvas))) {
    return fail(kForeignCanvas);
  }
  // Documents need only share the workspace. An empty list passes, as all_of is true for it.
  auto own_documents = [&](const std::vector<Document>& documents) {
    return std::all_of(documents.begin(), documents.end(),
                       [&](const Document& d) { return d.workspace_id == p.workspace_id; });
  };
  if (!own_documents(a.before_documents) || !own_documents(a.documents) || !own_documents(a.reverted_documents)) {
    return fail(kForeignDocument);
  }
  if (!std::all_of(a.relations.begin(), a.relations.end(),
                   [&](const Relation& r) { return r.workspace_id == p.workspace_id; })) {
    return fail(kForeignRelation);
  }
  // Looks in the record's own documents, not in the archive: each id listed as created must have
  // its document there.
  auto among_documents = [&](std::string_view id) {
    return std::any_of(a.documents.begin(), a.documents.end(), [&](const Document& d) { return d.id == id; });
  };
  if (!std::all_of(a.created_document_ids.begin(), a.created_document_ids.end(), among_documents)) {
    return fail(kCreatedDocumentMissing);
  }
  // Asked only of an applied proposal. For a reverted one, a document of the record may be absent
  // from the archive.
  if (p.status == ProposalStatus::applied &&
      !std::all_of(a.documents.begin(), a.documents.end(),
                   [&](const Document& d) { return archive_document_ids.contains(d.id); })) {
    return fail(kCurrentDocumentMissing);
  }
  return {};
}

}  // namespace

Result check_archived_canvas_proposal(const CanvasProposal& proposal, const Context& context,
                                      const std::set<std::string, std::less<>>& archive_document_ids) {
  if (auto valid = validate_canvas_actions(context, proposal.actions); !valid) return valid;
  if (auto ids = check_id_map(proposal); !ids) return ids;
  bool needs_application = proposal.status == ProposalStatus::applied || proposal.status == ProposalStatus::reverted;
  // Fails both ways: an applied or reverted proposal without a record, and one in another status
  // that carries a record. Past the next line the record is therefore present.
  if (needs_application != proposal.application.has_value()) return fail(kStatusMismatch);
  if (!proposal.application) return {};
  return check_application(proposal, *proposal.application, archive_document_ids);
}

}  // namespace qw::proposals
