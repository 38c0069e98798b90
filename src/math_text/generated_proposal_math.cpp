/*
 * Repairs the backslashes in a proposal's texts in place, sending the answer and the text fields
 * of each action through one helper.
 */
#include "math_text/generated_proposal_math.h"

#include <variant>

#include "math_text/math_backslashes.h"

namespace qw::math_text {
namespace {

// The text is replaced only when the normalizer gives a value; otherwise it stays as it is.
void repair(std::string& text) {
  if (auto repaired = normalize_math_backslashes(text)) text = std::move(*repaired);
}

// One overload per action type and no catch-all, so an action type added to the variant does not
// compile until it is handled here.
struct ActionTexts {
  void operator()(records::CreateDocumentAction& a) const {
    repair(a.title);
    repair(a.text);
  }
  void operator()(records::MoveObjectAction&) const {}
  void operator()(records::ReplaceExcerptAction& a) const { repair(a.replacement); }
  void operator()(records::CreateRelationAction& a) const {
    // Pointers, so that the fields themselves are changed and not copies.
    for (std::string* text : {&a.label, &a.conditions, &a.counterexamples, &a.mapping, &a.missing_proof,
                              &a.next_validation}) {
      repair(*text);
    }
    for (std::string& operation : a.preserved_operations) repair(operation);
  }
};

}  // namespace

void normalize_generated_proposal_math(records::GeneratedProposal& proposal) {
  repair(proposal.answer);
  for (records::CanvasAction& action : proposal.actions) std::visit(ActionTexts{}, action);
}

}  // namespace qw::math_text
