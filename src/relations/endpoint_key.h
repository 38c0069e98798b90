#pragma once

#include <string>

#include "records/research.h"

// The text that names one side of a relation in the `source_id` and `target_id` columns.
namespace qw::relations {

// A document's or an anchor's id itself; for a canvas object frozen in a context's scene
// "scene:{context_id}:{canvas_id}:{instance_id}", nothing escaped. Never fails.
std::string research_endpoint_key(const records::ResearchEndpoint& endpoint);

}  // namespace qw::relations
