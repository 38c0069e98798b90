#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "error/api_error.h"
#include "records/context.h"
#include "records/research.h"
#include "records/run_canvas_action.h"

// The identifiers that applying a canvas proposal gives to what it creates: a created document's
// key names the document and key + ":object" its card; a created relation's key names the relation.
namespace qw::proposals {

using IdMap = std::map<std::string, std::string>;

// The names one action needs in an id map, in order: none for moves and rewrites.
std::vector<std::string> id_map_names(const records::CanvasAction& action);

// A map of exactly the names the actions need; a name the earlier map has keeps its identifier,
// every other name gets a new random UUID.
IdMap build_id_map(const std::vector<records::CanvasAction>& actions, const IdMap& earlier);

// A relation end as the research endpoint it names when applied. A created end without an entry
// in the map: 422 "invalid_input" "关系引用的候选文稿不存在"; a scene end resolves through the
// context's frozen scenes, with that lookup's failures.
std::expected<records::ResearchEndpoint, error::ApiError> resolve_action_endpoint(const records::Endpoint& endpoint,
                                                                                const IdMap& id_map,
                                                                                const records::Context& context);

}  // namespace qw::proposals
