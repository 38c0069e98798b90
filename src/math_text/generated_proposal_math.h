#pragma once

#include "records/run_tool_output.h"

namespace qw::math_text {

// Repairs the math backslashes of every text of a generated proposal: its answer; a created
// document's title and text; a rewrite's replacement; a relation's label, claim fields and each
// preserved operation. Keys, ids, kinds, bounds and numbers are never touched.
void normalize_generated_proposal_math(records::GeneratedProposal& proposal);

}  // namespace qw::math_text
