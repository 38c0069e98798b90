#pragma once

#include <string>

#include "convert/package/xml_tree.h"

namespace qw::convert {

// A chart part (c:chartSpace) as Markdown from the values cached in it: "**Chart: title**" (or
// "**Chart**" without a title) and its series as a table; empty for a chart with neither title
// nor series.
std::string render_chart(const XmlTree& chart);

}  // namespace qw::convert
