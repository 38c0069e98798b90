/*
 * Turns the bytes of a presentation into one Markdown document plus a list of slide details and
 * warnings. The signature of the bytes picks the legacy reader or the PPTX one, and both hand
 * their slides one at a time to a shared accumulator that tracks the size so far. The first slide
 * that cannot be read or does not fit ends the loop, and its error is returned in place of a
 * partial document. Only after the loop succeeds is the accumulator emptied into the result, so
 * that step comes last and happens once.
 */
#include "convert/slides/presentation_conversion.h"

#include <algorithm>
#include <iterator>

#include "convert/office_conversion.h"
#include "convert/package/compound_file.h"
#include "convert/slides/ppt_presentation.h"
#include "convert/slides/pptx_presentation.h"
#include "records/block_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kOpenFailurePrefix = "演示文稿读取：";
constexpr std::string_view kSlideFailurePrefix = "幻灯片读取：";
constexpr std::string_view kSlideEnd = "\n\n";

std::unexpected<error::ApiError> failure(std::string_view prefix, std::string_view text) {
  return std::unexpected(error::api_error_invalid_input(std::string(prefix) + std::string(text)));
}

// The Markdown and details built slide by slide as the reader renders them, so that a file naming
// the same text many times stops at the bound instead of holding every slide first. A slide's
// title (kept as found, white space and all) and its warnings count against the bound too.
class PresentationMarkdown {
 public:
  explicit PresentationMarkdown(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

  // Appends the slide's section, entry and warnings; fails once they pass the bound.
  std::expected<void, error::ApiError> add(RenderedSlide slide) {
    // Counted from the slides already accepted, so the heading, the warnings and the details entry
    // agree: the first slide added is 1.
    std::size_t number = slides_.size() + 1;
    std::string heading = "# 幻灯片 " + std::to_string(number) + "\n\n";
    std::vector<std::string> lines;
    // The warnings are formatted before the cost is taken, so their "幻灯片 n：" prefixes are counted
    // as well.
    format_slide_lines(number, slide.warnings, lines);
    std::uint64_t cost = heading.size() + slide.markdown.size() + kSlideEnd.size();
    if (slide.title) cost += slide.title->size();
    for (const std::string& line : lines) cost += line.size();
    // Compares with the room left instead of adding to the total, which could overflow. With a
    // bound of 100 and 90 used, a cost of 10 still fits and 11 fails. The min keeps the
    // subtraction from wrapping below zero.
    if (cost > max_bytes_ - std::min(used_, max_bytes_)) {
      return failure(kOpenFailurePrefix, "Markdown too large: more than " + std::to_string(max_bytes_) + " bytes");
    }
    // Members change only from here on, so a slide that is refused leaves nothing of itself
    // behind.
    used_ += cost;
    markdown_ += heading;
    markdown_ += slide.markdown;
    markdown_ += kSlideEnd;
    json::Object entry;
    entry["number"] = json::Value(static_cast<std::uint64_t>(number));
    // Moves the title away, so this has to stay after its size was added to the cost. A slide
    // without a title gets an explicit null.
    entry["title"] = slide.title ? json::Value(std::move(*slide.title)) : json::Value(nullptr);
    slides_.emplace_back(std::move(entry));
    std::move(lines.begin(), lines.end(), std::back_inserter(warnings_));
    return {};
  }

  OfficeConversion finish(bool legacy) {
    OfficeConversion conversion;
    // Reads the Markdown before the next statement moves it out; in the other order it would work
    // on a moved-from string.
    conversion.content = records::content_from_text(markdown_);
    conversion.content.markdown = std::move(markdown_);
    conversion.warnings = std::move(warnings_);
    json::Object details;
    details["legacy"] = json::Value(legacy);
    details["slides"] = json::Value(std::move(slides_));
    conversion.details = json::Value(std::move(details));
    return conversion;
  }

 private:
  std::uint64_t max_bytes_;
  std::uint64_t used_ = 0;  // the Markdown's bytes and those of the titles and warnings
  std::string markdown_;
  json::Array slides_;
  std::vector<std::string> warnings_;
};

std::expected<void, error::ApiError> read_pptx(std::string_view bytes, PresentationMarkdown& out) {
  auto presentation = PptxPresentation::open(bytes);
  if (!presentation) return failure(kOpenFailurePrefix, presentation.error());
  for (std::size_t position = 0; position < presentation->slide_count(); ++position) {
    auto slide = presentation->render_slide(position);
    // Rendering a PPTX slide can itself fail, and that ends the whole conversion under the slide
    // prefix rather than the opening one.
    if (!slide) return failure(kSlideFailurePrefix, slide.error());
    auto added = out.add(std::move(*slide));
    if (!added) return added;
  }
  return {};
}

std::expected<void, error::ApiError> read_ppt(std::string_view bytes, PresentationMarkdown& out) {
  auto presentation = PptPresentation::open(bytes);
  if (!presentation) return failure(kOpenFailurePrefix, presentation.error());
  for (std::size_t position = 0; position < presentation->slide_count(); ++position) {
    auto added = out.add(presentation->render_slide(position));
    if (!added) return added;
  }
  return {};
}

}  // namespace

void format_slide_lines(std::size_t slide_number, const std::vector<std::string>& warnings,
                        std::vector<std::string>& out) {
  for (const std::string& warning : warnings) out.push_back("幻灯片 " + std::to_string(slide_number) + "：" + warning);
}

OfficeResult convert_presentation(std::string_view bytes, std::uint64_t max_markdown_bytes) {
  PresentationMarkdown markdown(max_markdown_bytes);
  bool legacy = has_compound_file_signature(bytes);
  auto read = legacy ? read_ppt(bytes, markdown) : read_pptx(bytes, markdown);
  // Whatever was gathered before the error is dropped with the local accumulator.
  if (!read) return std::unexpected(std::move(read.error()));
  return markdown.finish(legacy);
}

OfficeResult convert_presentation(std::string_view bytes) { return convert_presentation(bytes, kMaxOfficeMarkdownBytes); }

}  // namespace qw::convert
