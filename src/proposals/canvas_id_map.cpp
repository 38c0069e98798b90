/*
 * Gives the things a proposal will create their identifiers ahead of time, and later turns
 * relation ends into real endpoints with them. build_id_map takes the names from id_map_names, and
 * resolve_action_endpoint looks up created documents under the same keys.
 */
#include "proposals/canvas_id_map.h"

#include <variant>

#include "relations/frozen_scene.h"
#include "util/uuid.h"

namespace qw::proposals {

constexpr std::string_view kCreatedEndMissing = "关系引用的候选文稿不存在";

std::vector<std::string> id_map_names(const records::CanvasAction& action) {
  if (const auto* document = std::get_if<records::CreateDocumentAction>(&action)) {
    return {document->key, document->key + ":object"};
  }
  if (const auto* relation = std::get_if<records::CreateRelationAction>(&action)) return {relation->key};
  return {};
}

IdMap build_id_map(const std::vector<records::CanvasAction>& actions, const IdMap& earlier) {
  IdMap map;
  for (const records::CanvasAction& action : actions) {
    for (std::string& name : id_map_names(action)) {
      // If the earlier map has "a" and "a:object" and the actions now create "a" and "b", both
      // names of "a" keep their ids and both names of "b" get new ones. Names that no action uses
      // any more drop out, as the map starts empty.
      auto kept = earlier.find(name);
      std::string id = kept != earlier.end() ? kept->second : util::new_id();
      map.insert_or_assign(std::move(name), std::move(id));
    }
  }
  return map;
}

std::expected<records::ResearchEndpoint, error::ApiError> resolve_action_endpoint(const records::Endpoint& endpoint,
                                                                                const IdMap& id_map,
                                                                                const records::Context& context) {
  if (const auto* document = std::get_if<records::EndpointDocument>(&endpoint)) {
    return records::ResearchDocument{document->id};
  }
  if (const auto* created = std::get_if<records::EndpointCreated>(&endpoint)) {
    auto id = id_map.find(created->key);
    if (id == id_map.end()) return std::unexpected(error::api_error_invalid_input(kCreatedEndMissing));
    return records::ResearchDocument{id->second};
  }
  if (const auto* anchor = std::get_if<records::EndpointAnchor>(&endpoint)) {
    return records::ResearchAnchor{anchor->id};
  }
  // The other three kinds have returned by now, so std::get finds a scene end here.
  return relations::resolve_scene_object_endpoint(context, std::get<records::EndpointScene>(endpoint).object_id);
}

}  // namespace qw::proposals
