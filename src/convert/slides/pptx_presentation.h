#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "convert/package/zip_reader.h"
#include "convert/slides/rendered_slide.h"

namespace qw::convert {

// An open PPTX package (and its macro, show and template variants): the slides in presentation
// order, each rendered on demand. Not thread-safe.
class PptxPresentation {
 public:
  // Opens the package and reads its slide list, or gives a text saying why it cannot.
  // REQUIRES: `bytes` outlives the presentation.
  static std::expected<PptxPresentation, std::string> open(std::string_view bytes, ZipLimits limits = {});

  PptxPresentation(PptxPresentation&&) noexcept;
  PptxPresentation& operator=(PptxPresentation&&) noexcept;
  ~PptxPresentation();

  std::size_t slide_count() const;

  // The slide at 0-based `position`, or the error that kept its part from loading.
  // REQUIRES: position < slide_count().
  std::expected<RenderedSlide, std::string> render_slide(std::size_t position);

 private:
  struct Impl;
  explicit PptxPresentation(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::convert
