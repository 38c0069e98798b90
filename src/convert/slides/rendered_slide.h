#pragma once

#include <cstddef>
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

// The warning of a slide that the slide list names `repeats` more times, shown once.
inline std::string repeated_slide_warning(std::size_t number, std::size_t repeats) {
  return "slide " + std::to_string(number) + ": named " + std::to_string(repeats) +
         " more time(s) in the slide list, shown once";
}

}  // namespace qw::convert
