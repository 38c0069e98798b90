#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qw::convert {

// One slide as the presentation readers (PPTX and legacy PPT) give it.
struct RenderedSlide {
  std::string markdown;              // starting with its "## " heading
  std::optional<std::string> title;  // the title placeholder's text as found, when it has any
  std::vector<std::string> warnings; // "slide n: …", in the order they are reported
};

}  // namespace qw::convert
