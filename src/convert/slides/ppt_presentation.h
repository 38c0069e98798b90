#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "convert/slides/rendered_slide.h"

namespace qw::convert {

// A legacy binary presentation (PowerPoint 97–2003): the slides in presentation order, found
// through the newest edit's persist directory, each rendered on demand as Markdown from its title,
// body and other text, then its speaker notes (the text of the notes slide it names) and its
// comments. Formatting and pictures are not read. When the edit chain cannot be followed (the
// current-user record is cut short or missing, an edit or persist directory is not where the chain
// says, the document record is gone), the stream's own records are read in order instead: every
// persist directory in turn, the last document's list of slides, or failing that every slide
// container once, in its last saved version. A PowerPoint 95 file saved with a 97 copy keeps that
// copy in its "PP97_DUALSTORAGE" storage, which is read when the top-level stream cannot be, and
// alone when the top-level current user is PowerPoint 95's. A slide record the list names again is
// shown once, and so is a notes slide that several slides name. Counts and offsets in the records
// are checked against the bytes present and never size an allocation. Not thread-safe.
class PptPresentation {
 public:
  // Fails with a text when the bytes are no compound file, hold no "PowerPoint Document" stream
  // (PowerPoint 4.0 and older), are PowerPoint 95 without a 97 copy, are encrypted, or have an edit
  // chain that cannot be followed and no slide in the stream (the top-level chain's failure).
  static std::expected<PptPresentation, std::string> open(std::string_view bytes);

  PptPresentation(PptPresentation&&) noexcept;
  PptPresentation& operator=(PptPresentation&&) noexcept;
  ~PptPresentation();

  std::size_t slide_count() const;

  // The slide at 0-based `position`; what cannot be read of it becomes its warnings.
  // REQUIRES: position < slide_count().
  RenderedSlide render_slide(std::size_t position) const;

 private:
  struct Impl;
  explicit PptPresentation(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::convert
