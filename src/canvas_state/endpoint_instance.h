#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "error/api_error.h"
#include "json/value.h"
#include "records/run_canvas_action.h"
#include "yjs/types.h"

namespace qw::canvas_state {

// The instance id (a key of "blocks" or of the element map) that shows a relation endpoint on the
// canvas, or none when the endpoint is not on it:
// - document: the first block whose "prop:pageId" text is the id, else the first entry of the
//   state's "fragments" (ascending key order) with that "document_id" whose key is present;
// - created: the id_map entry under its key followed by ":object" (missing: an internal failure);
// - anchor: the first "fragments" entry with that "anchor_id" whose key is present;
// - scene: the object id when present in "blocks" or else in the element map.
// Present means the key is in "blocks" or, failing that, in the element map, and not deleted.
std::expected<std::optional<std::string>, error::ApiError> endpoint_instance_id(
    const records::Endpoint& endpoint, const std::map<std::string, std::string>& id_map, const yjs::Map& blocks,
    const yjs::Map& elements, const json::Object& state);

// endpoint_instance_id for many endpoints of one document, whose blocks keep their page ids
// meanwhile: the blocks are read once, at the first document endpoint. The maps and the state
// must outlive it.
class EndpointInstances {
 public:
  EndpointInstances(const yjs::Map& blocks, const yjs::Map& elements, const json::Object& state)
      : blocks_(blocks), elements_(elements), state_(state) {}

  std::expected<std::optional<std::string>, error::ApiError> find(const records::Endpoint& endpoint,
                                                                  const std::map<std::string, std::string>& id_map);

 private:
  const yjs::Map& blocks_;
  const yjs::Map& elements_;
  const json::Object& state_;
  // Page id text to the first block showing it, in the order of "blocks".
  std::optional<std::unordered_map<std::string, std::string>> first_block_by_page_;
};

// The canvas object id that the proposal's id_map gives a created document (an internal failure
// when the entry is missing).
std::expected<std::string, error::ApiError> created_object_id(const std::map<std::string, std::string>& id_map,
                                                              const std::string& key);

}  // namespace qw::canvas_state
