/*
 * Builds canvas states from real Yjs documents and reads them back for the tests. DrawingBuilder
 * edits its own document, and state_of encodes that into the "update" member the canvas code
 * expects. In the other direction, opened and json_of show the document as JSON, while
 * stored_values_under looks at the raw structs. Helpers that return a value report problems with
 * ADD_FAILURE and give back an empty or partial result, because gtest's fatal assertions work only
 * in functions returning void.
 */
#include "state_fixture.h"

#include <gtest/gtest.h>

#include <variant>

#include "json/convert.h"
#include "util/base64.h"
#include "yjs/convert.h"
#include "yjs/update.h"

namespace qw::canvas_state::test {

json::Value state_of(const yjs::Doc& doc, json::Object members) {
  // Replaces an "update" among the given members, so the result always matches the document.
  members.insert_or_assign("update", util::encode_base64(doc.encode_state_as_update()));
  return members;
}

DrawingBuilder::DrawingBuilder(std::uint64_t client) : doc_(client) {
  yjs::Map blocks = doc_.get_map("blocks");
  yjs::Transaction txn(doc_);
  for (auto [id, flavour, version] : {std::tuple{"page", "affine:page", 2}, {"surface", "affine:surface", 5}}) {
    yjs::Map b = blocks.set_map(txn, id);
    b.set(txn, "sys:id", id);
    b.set(txn, "sys:flavour", flavour);
    b.set(txn, "sys:version", version);
    b.set_array(txn, "sys:children");
  }
  blocks.get("page")->as_map()->set_text(txn, "prop:title", "Drawn");
  // The page's child is the surface; cards are later listed under the surface, not the page.
  blocks.get("page")->as_map()->get("sys:children")->as_array()->push(txn, "surface");
  yjs::Map elements = blocks.get("surface")->as_map()->set_map(txn, "prop:elements");
  elements.set(txn, "type", "$blocksuite:internal:native$");
  elements.set_map(txn, "value");
}

// The chain of lookups is unchecked and relies on the constructor having made each step. The
// returned Map is a handle into the document, so what element() sets through it lands in the
// drawing.
yjs::Map DrawingBuilder::elements() {
  return *doc_.get_map("blocks").get("surface")->as_map()->get("prop:elements")->as_map()->get("value")->as_map();
}

DrawingBuilder& DrawingBuilder::card(std::string_view id, std::string_view page_id, std::string_view xywh) {
  // block() only stores the block and has finished its own transaction when it returns; the id is
  // then added to the surface's children in a second one.
  block(id, "affine:embed-synced-doc", {{"prop:pageId", page_id}, {"prop:xywh", xywh}});
  yjs::Transaction txn(doc_);
  doc_.get_map("blocks").get("surface")->as_map()->get("sys:children")->as_array()->push(txn, id);
  return *this;
}

DrawingBuilder& DrawingBuilder::block(std::string_view id, std::string_view flavour, yjs::Any::Object properties) {
  yjs::Transaction txn(doc_);
  yjs::Map b = doc_.get_map("blocks").set_map(txn, id);
  b.set(txn, "sys:id", id);
  b.set(txn, "sys:flavour", flavour);
  b.set_array(txn, "sys:children");
  // Set last, so a property named like one of the "sys:" entries above would replace it. No
  // position or page id is filled in, which is how tests get incomplete cards.
  for (auto& [key, value] : properties) b.set(txn, key, std::move(value));
  return *this;
}

DrawingBuilder& DrawingBuilder::element(std::string_view id, yjs::Any::Object entries) {
  yjs::Map value = elements();
  yjs::Transaction txn(doc_);
  yjs::Map e = value.set_map(txn, id);
  // Nothing is added to the given entries, not even an "id"; connector() therefore passes its own.
  for (auto& [key, v] : entries) e.set(txn, key, std::move(v));
  return *this;
}

// The ends are plain {"id": ...} objects and are not looked up, so a connector may name something
// that is not in the drawing.
DrawingBuilder& DrawingBuilder::connector(std::string_view id, std::string_view source, std::string_view target) {
  return element(id, {{"id", id},
                      {"type", "connector"},
                      {"source", yjs::Any::Object{{"id", source}}},
                      {"target", yjs::Any::Object{{"id", target}}}});
}

CanvasDocument opened(const json::Value& state) {
  auto document = open_canvas_document(state);
  if (!document) {
    ADD_FAILURE() << "state does not open: " << document.error().message;
    return {};
  }
  return std::move(*document);
}

json::Value json_of(const yjs::Value& value) {
  auto text = yjs::to_json(value);
  if (!text) {
    ADD_FAILURE() << text.error().message;
    return {};
  }
  auto parsed = json::value_from_json_text(*text);
  if (!parsed) {
    ADD_FAILURE() << "not JSON: " << *text;
    return {};
  }
  return std::move(*parsed);
}

std::vector<yjs::Any> stored_values_under(const json::Value& state, std::string_view key) {
  std::vector<yjs::Any> out;
  const json::Value& update = at(state, "update");
  auto bytes = util::decode_base64(update.is_string() ? update.as_string() : "");
  if (!bytes) {
    ADD_FAILURE() << "no update";
    return out;
  }
  auto decoded = yjs::decode_update(*bytes);
  if (!decoded) {
    ADD_FAILURE() << decoded.error().message;
    return out;
  }
  for (const yjs::ClientStructs& client : decoded->clients) {
    for (const yjs::Struct& s : client.structs) {
      // Only plain values count; nested maps, arrays and texts have other content types and are
      // skipped. parent_sub is the map key a struct was stored under, so matches come from any map
      // in the document, and one struct may hold several values.
      const auto* content = std::get_if<yjs::AnyContent>(&s.content);
      if (content != nullptr && s.parent_sub == key) out.insert(out.end(), content->values.begin(), content->values.end());
    }
  }
  return out;
}

records::Canvas canvas_with(std::optional<json::Value> state, std::vector<records::CanvasObject> objects) {
  // The fields are filled by position, so this line depends on their order in records::Canvas.
  return records::Canvas{"canvas", "ws", "Board", 3, std::move(objects), std::move(state), "t"};
}

records::CreateRelationAction relate(std::string key, records::Endpoint source, records::Endpoint target) {
  records::CreateRelationAction action;
  action.key = std::move(key);
  action.source = std::move(source);
  action.target = std::move(target);
  return action;
}

const json::Value& at(const json::Value& value, std::string_view key) {
  // Static so that a reference to it stays valid after the call. A found member is returned as a
  // reference into `value`, so the result must not outlive that object. An absent member and one
  // holding null look the same here.
  static const json::Value kNull;
  const json::Value* found = value.find(key);
  return found == nullptr ? kNull : *found;
}

}  // namespace qw::canvas_state::test
