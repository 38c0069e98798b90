/*
 * Renders a chart's XML as Markdown: a bold title line, followed by a table of the data points
 * stored in the file. render_chart collects the title and the series, data_rows arranges the
 * series as table rows, and markdown_table writes them out. Points are matched by their index, not
 * by their position in the list, because a file may leave gaps. Missing elements give empty text
 * rather than an error.
 */
#include "convert/slides/chart_markdown.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "convert/slides/slide_markdown_text.h"
#include "convert/slides/slide_paragraphs.h"

namespace qw::convert {

namespace {

// Cached points by index, in index order; indices come from the file, so they never size anything.
using Points = std::vector<std::pair<std::uint64_t, std::string>>;

// A category and a value belong together when they have the same index.
struct Series {
  std::string name;
  Points categories;
  Points values;
};

// Reads the leading digits of idx: a missing attribute gives 0 and "12x" gives 12. Stopping once
// the value is above 2^40 keeps the multiplication far from overflow.
std::uint64_t point_index(const XmlElement& point) {
  std::uint64_t value = 0;
  for (char c : point.attribute("idx").value_or("")) {
    if (c < '0' || c > '9' || value > (std::uint64_t{1} << 40)) return value;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The points of a data source (c:cat, c:val, c:tx …): its string or number cache or literal; of a
// multi-level category source the first level.
Points points_of(const XmlElement& source) {
  Points points;
  std::optional<XmlElement> holder;
  for (std::string_view cache : {"strCache", "numCache", "strLit", "numLit", "lvl"}) {
    holder = source.descendant(cache);
    if (holder) break;
  }
  if (!holder) return points;
  for (const XmlElement& point : holder->children("pt")) {
    auto value = point.child("v");
    points.emplace_back(point_index(point), value ? std::string(value->text()) : std::string());
  }
  // value_at searches by halves and needs this order. The sort is stable, so of two points with
  // the same index the one that comes first in the file is found.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return points;
}

// REQUIRES: `points` sorted by index.
std::string value_at(const Points& points, std::uint64_t index) {
  auto found = std::lower_bound(points.begin(), points.end(), index,
                                [](const auto& point, std::uint64_t wanted) { return point.first < wanted; });
  // lower_bound may land on the next higher index: with points 0 and 2, asking for 1 finds 2,
  // which is a gap and gives an empty cell.
  return found != points.end() && found->first == index ? found->second : "";
}

// A name is either written directly in <v> or is the first point of a cached reference.
std::string series_name(const XmlElement& series) {
  auto text = series.child("tx");
  if (!text) return "";
  if (auto direct = text->child("v")) return std::string(direct->text());
  Points points = points_of(*text);
  return points.empty() ? "" : points.front().second;
}

// Searches the whole plot area, so a chart that combines several chart types gives the series of
// all of them.
std::vector<Series> series_of(const XmlElement& plot_area) {
  std::vector<Series> out;
  for (const XmlElement& element : plot_area.descendants("ser")) {
    Series series;
    series.name = series_name(element);
    auto categories = element.child("cat");
    // Scatter and bubble charts use xVal and yVal in place of cat and val.
    if (!categories) categories = element.child("xVal");
    if (categories) series.categories = points_of(*categories);
    auto values = element.child("val");
    if (!values) values = element.child("yVal");
    if (values) series.values = points_of(*values);
    out.push_back(std::move(series));
  }
  return out;
}

std::string chart_title(const XmlElement& chart) {
  auto title = chart.child("title");
  if (!title) return "";
  auto text = title->child("tx");
  if (!text) return "";
  // A typed title holds rich text; one linked to a cell holds a cached string, which is read
  // below.
  if (auto rich = text->child("rich")) return clean_slide_text(text_body_plain_text(*rich));
  Points points = points_of(*text);
  return points.empty() ? "" : clean_slide_text(points.front().second);
}

// Chooses between two layouts. REQUIRES: `all` is not empty.
std::vector<std::vector<std::string>> data_rows(const std::vector<Series>& all) {
  std::vector<std::vector<std::string>> rows;
  bool shared = !all.front().categories.empty();
  // One table fits only if each series has the same categories, in both index and text.
  for (const Series& series : all) shared = shared && series.categories == all.front().categories;
  if (shared) {
    // Without any series name this header is a row of empty cells.
    std::vector<std::string> header{""};
    for (const Series& series : all) header.push_back(series.name);
    rows.push_back(std::move(header));
    for (const auto& [index, category] : all.front().categories) {
      // One row per category, one column per series: categories Q1 and Q2 with series A of 5 and 7
      // give the rows ("", A), (Q1, 5), (Q2, 7).
      std::vector<std::string> row{category};
      for (const Series& series : all) row.push_back(value_at(series.values, index));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // Otherwise each series gets its own row, with the category written into the cell, as in "Q1:
  // 5"; rows may differ in length.
  for (const Series& series : all) {
    std::vector<std::string> row{series.name};
    for (const auto& [index, value] : series.values) {
      row.push_back(series.categories.empty() ? value : value_at(series.categories, index) + ": " + value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// Returns an empty string when there is neither a title nor a series to show.
std::string render_chart(const XmlTree& chart_space) {
  auto chart = chart_space.root().child("chart");
  if (!chart) return "";
  std::string title = chart_title(*chart);
  auto plot_area = chart->child("plotArea");
  std::vector<Series> series = plot_area ? series_of(*plot_area) : std::vector<Series>{};
  if (title.empty() && series.empty()) return "";
  std::string out = title.empty() ? "**Chart**" : "**Chart: " + title + "**";
  // The check keeps data_rows from being called without a series; a chart with only a title gets
  // just the title line.
  if (!series.empty()) out += "\n\n" + markdown_table(data_rows(series));
  return out;
}

}  // namespace qw::convert
