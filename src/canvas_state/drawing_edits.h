#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "error/api_error.h"
#include "records/scene_canvas.h"
#include "yjs/doc.h"
#include "yjs/types.h"

// The building blocks of an edit of an open canvas document: the drawing surface, document cards,
// child lists, the surface's element map and connectors. Each takes the one write transaction the
// caller holds for its whole operation.
namespace qw::canvas_state {

// The surface block. For a canvas without an editor state, builds the drawing in the (empty)
// document: a page titled with the canvas's name, a surface under it with an empty element map,
// and a card under the surface for each of the canvas's objects, in list order. Otherwise the first
// "affine:surface" block of "blocks"; none is 422 "invalid_input" "画布缺少绘制表面".
std::expected<yjs::Map, error::ApiError> ensure_canvas_surface(const records::Canvas& canvas, yjs::Map blocks,
                                                               yjs::Transaction& transaction);

// Puts the object's document card under blocks[object.id] (replacing what was there) and appends
// its id to the parent's children. Fails as append_child_block does.
std::expected<void, error::ApiError> add_card_block(yjs::Map blocks, yjs::Map parent, yjs::Transaction& transaction,
                                                    const records::CanvasObject& object);

// Pushes the id at the end of the parent's "sys:children"; a parent without a Y.Array there is
// 422 "invalid_input" "画布父节点缺少子节点集合".
std::expected<void, error::ApiError> append_child_block(yjs::Map parent, yjs::Transaction& transaction,
                                                        std::string_view block_id);

// The message of an edit that names content the document does not hold.
inline constexpr std::string_view kMissingContent = "画布操作引用的内容缺失";

// The value as a Y.Map; absent or of another kind is 422 "invalid_input" kMissingContent.
std::expected<yjs::Map, error::ApiError> expect_yjs_map(const std::optional<yjs::Value>& value);

// The surface's element map (element id to element): its "prop:elements", then "value" inside
// that, each through expect_yjs_map.
std::expected<yjs::Map, error::ApiError> surface_element_map(const yjs::Map& surface);

// How a connector is drawn: proposals draw relations dashed, run placements solid.
struct ConnectorStyle {
  std::string_view stroke;
  std::string_view stroke_style;
  int stroke_width;
};
inline constexpr ConnectorStyle kRelationConnector{"#d97757", "dash", 3};
inline constexpr ConnectorStyle kRunSourceConnector{"#8e6cdf", "solid", 2};

// Puts under elements[id] a new connector from the instance `source` to the instance `target`.
void add_connector(yjs::Map elements, yjs::Transaction& transaction, std::string_view id, std::string_view source,
                   std::string_view target, const ConnectorStyle& style);

}  // namespace qw::canvas_state
