/*
 * Turns a typed endpoint into its column text; resolve_relation_endpoint stores this text and
 * compares it with an id sent beside the reference.
 */
#include "relations/endpoint_key.h"

#include <variant>

namespace qw::relations {

namespace {

// std::visit needs a call for each alternative, so a new endpoint type without an overload here
// does not compile.
struct KeyOf {
  std::string operator()(const records::ResearchDocument& document) const { return document.id; }
  std::string operator()(const records::ResearchAnchor& anchor) const { return anchor.id; }
  std::string operator()(const records::ResearchCanvasObject& object) const {
    return "scene:" + object.context_id + ":" + object.canvas_id + ":" + object.instance_id;
  }
};

}  // namespace

std::string research_endpoint_key(const records::ResearchEndpoint& endpoint) {
  return std::visit(KeyOf{}, static_cast<const records::ResearchEndpoint::variant&>(endpoint));
}

}  // namespace qw::relations
