#pragma once

// Small canvas editor states made with the Yjs library, and ways to look into the states the
// canvas state code writes.

#include <string>
#include <string_view>
#include <vector>

#include "canvas_state/canvas_document.h"
#include "json/value.h"
#include "records/run_canvas_action.h"
#include "records/scene_canvas.h"
#include "yjs/any.h"
#include "yjs/doc.h"
#include "yjs/types.h"

namespace qw::canvas_state::test {

// {"update": padded Base64 of the document's whole state}, beside the given members.
json::Value state_of(const yjs::Doc& doc, json::Object members = {});

// A drawing in BlockSuite's layout: a page "page" and a surface "surface" whose element map
// (prop:elements.value) starts empty. Blocks and elements are added in call order.
class DrawingBuilder {
 public:
  explicit DrawingBuilder(std::uint64_t client = 901);

  // A document card with these "prop:pageId" and "prop:xywh" strings, appended to the surface.
  DrawingBuilder& card(std::string_view id, std::string_view page_id, std::string_view xywh);
  // A block of any flavour with these plain properties.
  DrawingBuilder& block(std::string_view id, std::string_view flavour, yjs::Any::Object properties);
  // An element (a Y.Map of plain entries) of the surface.
  DrawingBuilder& element(std::string_view id, yjs::Any::Object entries);
  DrawingBuilder& connector(std::string_view id, std::string_view source, std::string_view target);

  json::Value state(json::Object members = {}) const { return state_of(doc_, std::move(members)); }
  yjs::Doc& doc() { return doc_; }

 private:
  yjs::Map elements();
  yjs::Doc doc_;
};

// The document a state holds; fails the test (and gives an empty document) when it does not open.
CanvasDocument opened(const json::Value& state);

// JSON of a Yjs value (as a peer's toJSON() gives it) read into a JSON value.
json::Value json_of(const yjs::Value& value);

// The plain values that the state's update stores under `key` in maps, from its decoded structs.
std::vector<yjs::Any> stored_values_under(const json::Value& state, std::string_view key);

// A canvas "canvas" named "Board" at revision 3 with this state and these objects.
records::Canvas canvas_with(std::optional<json::Value> state, std::vector<records::CanvasObject> objects = {});

records::CreateRelationAction relate(std::string key, records::Endpoint source, records::Endpoint target);

// The member of an object, or null.
const json::Value& at(const json::Value& value, std::string_view key);

}  // namespace qw::canvas_state::test
