#pragma once

#include <string>

#include "convert/package/xml_tree.h"

namespace qw::convert {

// A diagram's data model (dgm:dataModel) as one line per text item, "  " per level then "- ",
// walking the parent-of connections from the document point in their order; empty when no item
// has text.
std::string render_diagram(const XmlTree& data_model);

}  // namespace qw::convert
