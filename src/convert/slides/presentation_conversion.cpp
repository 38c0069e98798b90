#include "convert/slides/presentation_conversion.h"

#include "convert/office_conversion.h"
#include "convert/package/compound_file.h"
#include "convert/slides/ppt_presentation.h"
#include "convert/slides/pptx_presentation.h"
#include "records/block_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kOpenFailurePrefix = "演示文稿读取：";
constexpr std::string_view kSlideFailurePrefix = "幻灯片读取：";

struct ReadSlides {
  bool legacy = false;
  std::vector<RenderedSlide> slides;
};

std::unexpected<error::ApiError> failure(std::string_view prefix, std::string_view text) {
  return std::unexpected(error::api_error_invalid_input(std::string(prefix) + std::string(text)));
}

std::expected<ReadSlides, error::ApiError> read_pptx(std::string_view bytes) {
  auto presentation = PptxPresentation::open(bytes);
  if (!presentation) return failure(kOpenFailurePrefix, presentation.error());
  ReadSlides out;
  for (std::size_t position = 0; position < presentation->slide_count(); ++position) {
    auto slide = presentation->render_slide(position);
    if (!slide) return failure(kSlideFailurePrefix, slide.error());
    out.slides.push_back(std::move(*slide));
  }
  return out;
}

std::expected<ReadSlides, error::ApiError> read_slides(std::string_view bytes) {
  if (!has_compound_file_signature(bytes)) return read_pptx(bytes);
  auto slides = read_ppt_presentation(bytes);
  if (!slides) return failure(kOpenFailurePrefix, slides.error());
  return ReadSlides{.legacy = true, .slides = std::move(*slides)};
}

}  // namespace

void format_slide_lines(std::size_t slide_number, const std::vector<std::string>& warnings,
                        std::vector<std::string>& out) {
  for (const std::string& warning : warnings) out.push_back("幻灯片 " + std::to_string(slide_number) + "：" + warning);
}

OfficeResult convert_presentation(std::string_view bytes) {
  auto read = read_slides(bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  OfficeConversion conversion;
  std::string markdown;
  json::Array slides;
  for (std::size_t position = 0; position < read->slides.size(); ++position) {
    RenderedSlide& slide = read->slides[position];
    std::size_t number = position + 1;
    markdown += "# 幻灯片 " + std::to_string(number) + "\n\n" + slide.markdown + "\n\n";
    json::Object entry;
    entry["number"] = json::Value(static_cast<std::uint64_t>(number));
    entry["title"] = slide.title ? json::Value(std::move(*slide.title)) : json::Value(nullptr);
    slides.emplace_back(std::move(entry));
    format_slide_lines(number, slide.warnings, conversion.warnings);
  }
  conversion.content = records::content_from_text(markdown);
  conversion.content.markdown = std::move(markdown);
  json::Object details;
  details["legacy"] = json::Value(read->legacy);
  details["slides"] = json::Value(std::move(slides));
  conversion.details = json::Value(std::move(details));
  return conversion;
}

}  // namespace qw::convert
