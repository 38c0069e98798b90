/*
 * Draws a workspace's relations as an SVG picture on a fixed grid. graph_nodes first settles which
 * boxes exist and in what order, and a box's index alone gives its position. render_relations_svg
 * then maps each key to its corner and hands relations and boxes, with their corners, to the
 * write_ helpers, which all append to one SvgWriter. The canvas grows by one row per box and one
 * lane per relation, so nothing has to be measured or moved afterwards.
 */
#include "transfer/relations_svg.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "relations/archive_endpoint.h"
#include "transfer/svg_writer.h"
#include "util/unicode_text.h"

namespace qw::transfer {

namespace {

// Lengths are in viewBox units. Box n has its top at 70 + 180 * n, so box 2 spans y 430 to 530
// with 80 free below it. Boxes end at x 630 and lanes start at 720, which keeps the vertical runs
// clear of the column.
constexpr std::uint64_t kBoxX = 50;
constexpr std::uint64_t kBoxTop = 70;
constexpr std::uint64_t kRowPitch = 180;
constexpr std::uint64_t kBoxWidth = 580;
constexpr std::uint64_t kBoxHeight = 100;
constexpr std::uint64_t kBoxRadius = 12;
constexpr std::uint64_t kLanePitch = 90;
constexpr std::uint64_t kFirstLane = 720;
constexpr std::uint64_t kBaseWidth = 900;
constexpr std::uint64_t kBaseHeight = 140;
constexpr std::uint64_t kTextIndent = 18;
constexpr std::size_t kTitleLineLength = 28;
// Six full-width glyphs at font size 12 take about 72 units, which with the indent of 6 stays
// within the 90 between two lanes.
constexpr std::size_t kLabelLineLength = 6;

constexpr std::string_view kContextStroke = "#bb684c";
constexpr std::string_view kPlainStroke = "#718096";
constexpr std::string_view kTextColour = "#343432";
constexpr std::string_view kFontFamily = "system-ui,sans-serif";

struct GraphNode {
  std::string key;
  std::string title;
  std::string subtitle;
};

struct Corner {
  std::uint64_t x;
  std::uint64_t y;
};

// Every document gets a box, even one without relations. Within a relation the source comes before
// the target, so the box order depends only on the archive's order.
std::expected<std::vector<GraphNode>, error::ApiError> graph_nodes(const records::WorkspaceArchive& archive) {
  std::vector<GraphNode> nodes;
  for (const records::Document& document : archive.documents) {
    nodes.push_back({document.id, document.title, "文稿 · 版本 " + std::to_string(document.current_version)});
  }
  // Views of the archive's own texts: the node list grows and moves its strings.
  std::unordered_set<std::string_view> seen;
  for (const records::Document& document : archive.documents) seen.insert(document.id);
  const relations::ArchiveLookup lookup(archive);
  for (const records::Relation& relation : archive.relations) {
    for (const auto& [id, ref] : {std::pair{&relation.source_id, &relation.source_ref},
                                  std::pair{&relation.target_id, &relation.target_ref}}) {
      // The set already holds all document ids, so a side naming a document adds no box. For other
      // ids the first ref met decides title and subtitle, and later refs are not described.
      if (!seen.insert(*id).second) continue;
      auto described = relations::describe_export_endpoint(lookup, *id, *ref);
      if (!described) return std::unexpected(std::move(described.error()));
      nodes.push_back({*id, std::move(described->title), std::move(described->subtitle)});
    }
  }
  return nodes;
}

// A label of the relation's own wins, then a word for the known kinds, then the kind as it stands.
// The view points into the relation or a literal, so the relation must outlive it.
std::string_view label_text(const records::Relation& relation) {
  if (!relation.label.empty()) return relation.label;
  if (relation.kind == "context") return "上下文";
  if (relation.kind == "reference") return "引用";
  if (relation.kind == "association") return "关联";
  return relation.kind;
}

void write_text(SvgWriter& svg, std::uint64_t x, std::uint64_t y, std::string_view font_size, std::string_view text) {
  svg.start("text", {{"x", x}, {"y", y}, {"font-size", font_size}, {"font-family", kFontFamily}, {"fill", kTextColour}});
  svg.text(text);
  svg.end("text");
}

// Size is given only as a viewBox, so the picture scales to its viewer. Three boxes and two
// relations give "0 0 1080 680". The background comes first because SVG paints in document order.
void write_prologue(SvgWriter& svg, std::uint64_t width, std::uint64_t height) {
  std::string view_box = "0 0 " + std::to_string(width) + " " + std::to_string(height);
  svg.start("svg", {{"xmlns", "http://www.w3.org/2000/svg"}, {"viewBox", view_box}, {"role", "img"}});
  svg.empty("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#fcfcfb"}});
  svg.start("defs");
  svg.start("marker", {{"id", "arrow"},
                       {"viewBox", "0 0 10 10"},
                       {"refX", "9"},
                       {"refY", "5"},
                       {"markerWidth", "6"},
                       {"markerHeight", "6"},
                       {"orient", "auto-start-reverse"}});
  svg.empty("path", {{"d", "M 0 0 L 10 5 L 0 10 z"}, {"fill", kPlainStroke}});
  svg.end("marker");
  svg.end("defs");
}

// Relation 1 from box 0 to box 2 has offset 43 and lane 810, which gives "M 630 113 H 810 V 473 H
// 630": out of the source, down the lane and back to the target's right edge.
void write_relation(SvgWriter& svg, const records::Relation& relation, std::uint64_t index, Corner source,
                    Corner target) {
  // Offsets run from 35 to 75, inside the box height of 100. Six consecutive relations meet a box
  // at different heights; the seventh reuses the first height but has its own lane.
  std::uint64_t offset = (index % 6) * 8 + 35;
  std::uint64_t x1 = source.x + kBoxWidth;
  std::uint64_t y1 = source.y + offset;
  std::uint64_t lane = index * kLanePitch + kFirstLane;
  std::uint64_t y2 = target.y + offset;
  std::uint64_t x2 = target.x + kBoxWidth;
  std::string d = "M " + std::to_string(x1) + " " + std::to_string(y1) + " H " + std::to_string(lane) + " V " +
                  std::to_string(y2) + " H " + std::to_string(x2);
  svg.empty("path", {{"d", d},
                     {"fill", "none"},
                     {"stroke", relation.include_in_context ? kContextStroke : kPlainStroke},
                     {"stroke-width", "2"},
                     {"marker-end", "url(#arrow)"}});
  std::string_view rest = label_text(relation);
  // Cuts the label into lines: 14 characters become pieces of 6, 6 and 2. The prefix is removed by
  // the piece's byte length, not its character count.
  for (std::uint64_t piece_idx = 0; !rest.empty(); ++piece_idx) {
    std::string_view piece = util::first_scalar_values(rest, kLabelLineLength);
    rest.remove_prefix(piece.size());
    // The label starts near the middle of the vertical run, 16 units per line. Both y values are
    // at least 105, so subtracting 12 cannot wrap the unsigned sum.
    write_text(svg, lane + 6, (y1 + y2) / 2 + 16 * piece_idx - 12, "12", piece);
  }
}

void write_box(SvgWriter& svg, const GraphNode& node, Corner corner) {
  svg.empty("rect", {{"x", corner.x},
                     {"y", corner.y},
                     {"width", kBoxWidth},
                     {"height", kBoxHeight},
                     {"rx", kBoxRadius},
                     {"fill", "white"},
                     {"stroke", "#c9c8c4"}});
  // A title is shown up to 56 characters, 28 per line, and the rest is dropped. A short title
  // leaves the second line as an empty text element. The subtitle is not cut.
  std::string_view line_one = util::first_scalar_values(node.title, kTitleLineLength);
  std::string_view line_two =
      util::first_scalar_values(std::string_view(node.title).substr(line_one.size()), kTitleLineLength);
  write_text(svg, corner.x + kTextIndent, corner.y + 30, "16", line_one);
  write_text(svg, corner.x + kTextIndent, corner.y + 54, "16", line_two);
  write_text(svg, corner.x + kTextIndent, corner.y + 81, "12", node.subtitle);
}

}  // namespace

std::expected<std::string, error::ApiError> render_relations_svg(const records::WorkspaceArchive& archive) {
  auto nodes = graph_nodes(archive);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // The first box of a key is where its arrows meet (only documents could repeat one).
  std::unordered_map<std::string_view, Corner> corners;
  for (std::size_t node_idx = 0; node_idx < nodes->size(); ++node_idx) {
    // The map's keys are views into the node strings, so the node list must not change from here
    // on. emplace keeps the corner already stored for a key.
    corners.emplace((*nodes)[node_idx].key, Corner{kBoxX, node_idx * kRowPitch + kBoxTop});
  }

  SvgWriter svg;
  write_prologue(svg, archive.relations.size() * kLanePitch + kBaseWidth, nodes->size() * kRowPitch + kBaseHeight);
  for (std::size_t relation_idx = 0; relation_idx < archive.relations.size(); ++relation_idx) {
    const records::Relation& relation = archive.relations[relation_idx];
    // Both lookups succeed because graph_nodes either made a box for every relation side or
    // failed. Arrows are written before the boxes so that the boxes are painted over them.
    write_relation(svg, relation, relation_idx, corners.at(relation.source_id), corners.at(relation.target_id));
  }
  for (std::size_t node_idx = 0; node_idx < nodes->size(); ++node_idx) {
    write_box(svg, (*nodes)[node_idx], Corner{kBoxX, node_idx * kRowPitch + kBoxTop});
  }
  svg.end("svg");
  return svg.take();
}

}  // namespace qw::transfer
