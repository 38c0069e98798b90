/*
 * Refuses context links that would close a cycle or lead back to an unknown document.
 * check_context_link builds the link set as it would be after the write and hands it to
 * check_context_link_cycles, which walks from a target back through the sources of its links. The
 * walk keeps two sets, the documents on the current path and those finished, and appends a
 * document to the order when it is finished, so sources come out before targets.
 */
#include "relations/context_links.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "db/document_statements.h"
#include "db/relation_statements.h"
#include "relations/storage_failure.h"

namespace qw::relations {

namespace {

constexpr std::string_view kLegacyLinkMessage = "旧版上下文连线用于文稿端点，精确材料通过上下文选择提交";
constexpr std::string_view kCycleMessage = "参与上下文的连线形成了循环";
constexpr std::string_view kMissingDocumentPrefix = "上下文文稿不存在：";

using Predecessors = std::unordered_map<std::string_view, std::vector<const records::Relation*>>;

// Links with equal context_order, such as those created without one and so stored with 0, fall
// back to created_at and then to id, which keeps the order the same from run to run.
bool precedes(const records::Relation* a, const records::Relation* b) {
  // std::string compares by char_traits<char>, which orders bytes as unsigned values.
  return std::tie(a->context_order, a->created_at, a->id) < std::tie(b->context_order, b->created_at, b->id);
}

// The map's keys and pointers refer into `relations`, so those records must stay alive and in
// place while the result is used.
Predecessors predecessor_lists(std::span<const records::Relation> relations) {
  Predecessors lists;
  for (const records::Relation& relation : relations) {
    if (relation.include_in_context) lists[relation.target_id].push_back(&relation);
  }
  for (auto& [target, links] : lists) std::stable_sort(links.begin(), links.end(), precedes);
  return lists;
}

// An absent typed reference is not exact material: the side is then named by a bare id, which
// stands for a document.
bool is_exact_material(const std::optional<records::ResearchEndpoint>& ref) {
  return ref && !std::holds_alternative<records::ResearchDocument>(*ref);
}

}  // namespace

std::expected<std::vector<std::string>, error::ApiError> check_context_link_cycles(
    std::span<const std::string> start_ids, std::span<const records::Document> documents,
    std::span<const records::Relation> relations) {
  std::unordered_set<std::string_view> document_ids;
  for (const records::Document& document : documents) document_ids.insert(document.id);
  const Predecessors predecessors = predecessor_lists(relations);

  // Each document entered is pushed again as a leave step beneath its sources, so it is popped for
  // the second time only after all of them are finished. This stands in for the return of a
  // recursive call.
  enum class Phase { enter, leave };
  struct Step {
    std::string_view id;
    Phase phase;
  };
  std::unordered_set<std::string_view> on_path;
  std::unordered_set<std::string_view> done;
  std::vector<std::string> order;
  std::vector<Step> stack;
  for (const std::string& start : start_ids) {
    stack.push_back({start, Phase::enter});
    while (!stack.empty()) {
      Step step = stack.back();
      stack.pop_back();
      if (step.phase == Phase::leave) {
        on_path.erase(step.id);
        if (done.insert(step.id).second) order.emplace_back(step.id);
        continue;
      }
      // A document shared by two targets is walked once and is no cycle. With links A to B, A to
      // C, B to D and C to D, starting at D gives A, B, C, D when the link from B sorts first.
      if (done.contains(step.id)) continue;
      if (!document_ids.contains(step.id)) {
        return std::unexpected(error::api_error_invalid_input(std::string(kMissingDocumentPrefix) + std::string(step.id)));
      }
      // Still on the path means the walk came back to a document it has not left. With links A to
      // B and B to A, starting at B enters B, then A, then B again, and fails here.
      if (!on_path.insert(step.id).second) return std::unexpected(error::api_error_invalid_input(kCycleMessage));
      stack.push_back({step.id, Phase::leave});
      auto links = predecessors.find(step.id);
      if (links == predecessors.end()) continue;
      // Pushed last to first, so the first link in order is walked first.
      for (auto link = links->second.rbegin(); link != links->second.rend(); ++link) {
        stack.push_back({(*link)->source_id, Phase::enter});
      }
    }
  }
  return order;
}

std::expected<void, error::ApiError> check_context_link(db::Connection& connection,
                                                        const records::Relation& candidate) {
  if (!candidate.include_in_context) return {};
  if (is_exact_material(candidate.source_ref) || is_exact_material(candidate.target_ref)) {
    return std::unexpected(error::api_error_invalid_input(kLegacyLinkMessage));
  }
  auto documents = db::list_documents(connection, candidate.workspace_id);
  if (!documents) return storage_failure<void>(documents.error());
  auto relations = db::list_relations(connection, candidate.workspace_id);
  if (!relations) return storage_failure<void>(relations.error());
  // The stored version must go first, or turning a link round would count both directions: A to B
  // changed into B to A would look like a cycle. A new relation matches no stored id, so nothing
  // is dropped.
  std::erase_if(*relations, [&candidate](const records::Relation& stored) { return stored.id == candidate.id; });
  relations->push_back(candidate);
  // Starting at the candidate's target is enough, since any cycle the candidate closes runs
  // through that document. The order found is not needed here, only whether the walk succeeded.
  auto walked = check_context_link_cycles(std::span(&candidate.target_id, 1), *documents, *relations);
  if (!walked) return std::unexpected(walked.error());
  return {};
}

}  // namespace qw::relations
