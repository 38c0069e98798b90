/*
 * Writes the Yjs structures of a drawing: blocks with their system keys, child lists, cards and
 * connectors. ensure_canvas_surface finds the surface of an opened document or has build_drawing
 * make a whole drawing from the canvas record; surface_element_map then reaches the map that
 * add_connector writes into. Blocks lie flat in one map and are tied together by the ids in
 * "sys:children", so a card or surface is first put into the map and then appended to its parent.
 * Nothing is rolled back here: after a failure the earlier edits remain in the document, which the
 * caller has to drop.
 */
#include "canvas_state/drawing_edits.h"

#include <string>

#include "canvas_state/card_rule.h"
#include "util/uuid.h"

namespace qw::canvas_state {

namespace {

constexpr std::string_view kNoSurface = "画布缺少绘制表面";
constexpr std::string_view kNoChildren = "画布父节点缺少子节点集合";

constexpr std::string_view kSurfaceFlavour = "affine:surface";
constexpr std::string_view kNativeElements = "$blocksuite:internal:native$";

// A new block with its system keys; the caller adds the properties.
yjs::Map new_block(yjs::Map& blocks, yjs::Transaction& transaction, std::string_view id, std::string_view flavour,
               int version) {
  // The empty map is placed in "blocks" first and then filled through the returned handle, so each
  // later set goes straight into the document.
  yjs::Map block = blocks.set_map(transaction, id);
  block.set(transaction, "sys:id", id);
  block.set(transaction, "sys:flavour", flavour);
  block.set(transaction, "sys:version", version);
  block.set_array(transaction, "sys:children");
  return block;
}

// Goes from page to surface to cards, because append_child_block needs the parent's "sys:children"
// array to exist already. A canvas with two objects of distinct ids ends with four blocks: the
// page lists the surface, and the surface lists the two cards.
std::expected<yjs::Map, error::ApiError> build_drawing(const records::Canvas& canvas, yjs::Map& blocks,
                                                       yjs::Transaction& transaction) {
  yjs::Map page = new_block(blocks, transaction, util::new_id(), "affine:page", 2);
  page.set_text(transaction, "prop:title", canvas.name);
  std::string surface_id = util::new_id();
  yjs::Map surface = new_block(blocks, transaction, surface_id, kSurfaceFlavour, 5);
  if (auto appended = append_child_block(page, transaction, surface_id); !appended) {
    return std::unexpected(std::move(appended.error()));
  }
  // Elements lie one level deeper than the property: "prop:elements" holds a type marker beside
  // "value", and "value" is the element map. surface_element_map follows this same path, so both
  // must change together.
  yjs::Map elements = surface.set_map(transaction, "prop:elements");
  elements.set(transaction, "type", kNativeElements);
  elements.set_map(transaction, "value");
  for (const records::CanvasObject& object : canvas.objects) {
    if (auto added = add_card_block(blocks, surface, transaction, object); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return surface;
}

}  // namespace

std::expected<yjs::Map, error::ApiError> ensure_canvas_surface(const records::Canvas& canvas, yjs::Map blocks,
                                                               yjs::Transaction& transaction) {
  if (!canvas.editor_state) return build_drawing(canvas, blocks, transaction);
  std::optional<yjs::Map> surface;
  blocks.for_each_entry([&](std::string_view, const yjs::Value& value) {
    if (block_has_flavour(value, kSurfaceFlavour)) surface = value.as_map();
    // True continues the walk, so it ends at the first match.
    return !surface;
  });
  if (!surface) return std::unexpected(error::api_error_invalid_input(kNoSurface));
  return *surface;
}

std::expected<void, error::ApiError> add_card_block(yjs::Map blocks, yjs::Map parent, yjs::Transaction& transaction,
                                                    const records::CanvasObject& object) {
  yjs::Map card = blocks.set_map(transaction, object.id);
  card.set(transaction, "sys:id", object.id);
  card.set(transaction, "sys:flavour", kCardFlavour);
  card.set(transaction, "sys:version", 1);
  card.set_array(transaction, "sys:children");
  card.set(transaction, "prop:pageId", object.document_id);
  // This is the form parse_position reads back when the objects are rebuilt at commit: an object
  // at 10, 20 of size 300 by 200 is written as [10.0,20.0,300.0,200.0].
  card.set(transaction, "prop:xywh", position_text(object.x, object.y, object.width, object.height));
  // The card rule does not read the index, style or rotation, so these fixed values have no effect
  // on the rebuilt canvas objects.
  card.set(transaction, "prop:index", "a0");
  card.set(transaction, "prop:style", "syncedDoc");
  card.set(transaction, "prop:rotate", 0);
  return append_child_block(parent, transaction, object.id);
}

std::expected<void, error::ApiError> append_child_block(yjs::Map parent, yjs::Transaction& transaction,
                                                        std::string_view block_id) {
  // A missing entry and one of another kind both end up as no array and share one message.
  auto children = parent.get("sys:children");
  auto array = children ? children->as_array() : std::nullopt;
  if (!array) return std::unexpected(error::api_error_invalid_input(kNoChildren));
  // The list is not searched for the id first: a second call with the same id adds a second entry.
  array->push(transaction, block_id);
  return {};
}

std::expected<yjs::Map, error::ApiError> expect_yjs_map(const std::optional<yjs::Value>& value) {
  auto map = value ? value->as_map() : std::nullopt;
  if (!map) return std::unexpected(error::api_error_invalid_input(kMissingContent));
  return *map;
}

std::expected<yjs::Map, error::ApiError> surface_element_map(const yjs::Map& surface) {
  auto elements = expect_yjs_map(surface.get("prop:elements"));
  if (!elements) return elements;
  // Both levels fail with the same message, so a caller cannot tell from it which of the two was
  // absent or no map.
  return expect_yjs_map(elements->get("value"));
}

void add_connector(yjs::Map elements, yjs::Transaction& transaction, std::string_view id, std::string_view source,
                   std::string_view target, const ConnectorStyle& style) {
  yjs::Map connector = elements.set_map(transaction, id);
  connector.set(transaction, "id", id);
  connector.set(transaction, "type", "connector");
  connector.set(transaction, "index", "a0");
  connector.set(transaction, "mode", 2);
  connector.set(transaction, "stroke", style.stroke);
  connector.set(transaction, "strokeStyle", style.stroke_style);
  connector.set(transaction, "strokeWidth", style.stroke_width);
  // Each end is a plain value holding just an id, not a nested Y.Map, so it is replaced as a whole
  // rather than edited in place. Neither id is checked against the document; the caller has to
  // resolve both ends beforehand.
  connector.set(transaction, "source", yjs::Any(yjs::Any::Object{{"id", yjs::Any(source)}}));
  connector.set(transaction, "target", yjs::Any(yjs::Any::Object{{"id", yjs::Any(target)}}));
}

}  // namespace qw::canvas_state
