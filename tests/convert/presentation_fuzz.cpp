// Feeds arbitrary bytes to the presentation readers. Input that starts like a ZIP or compound
// file goes whole through the conversion; anything else is split at zero bytes into the XML of a
// slide, its layout, its master, a chart, a diagram's data, a comment list and an author list,
// each parsed and rendered directly, so mutations reach the renderers without passing a ZIP
// checksum. Nothing may crash; the conversion either succeeds or fails with one of its two
// message forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/office_conversion.h"
#include "convert/package/compound_file.h"
#include "convert/package/xml_tree.h"
#include "convert/package/zip_reader.h"
#include "convert/slides/chart_markdown.h"
#include "convert/slides/diagram_markdown.h"
#include "convert/slides/pptx_slide.h"
#include "convert/slides/slide_comments.h"

namespace {

using qw::convert::XmlTree;

// An empty ZIP archive: only its end-of-central-directory record.
constexpr std::string_view kEmptyZip{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

std::vector<std::optional<XmlTree>> parts_of(std::string_view input) {
  std::vector<std::optional<XmlTree>> parts;
  while (parts.size() < 7) {
    std::size_t end = input.find('\0');
    auto tree = XmlTree::parse(std::string(input.substr(0, end)));
    parts.push_back(tree ? std::optional<XmlTree>(std::move(*tree)) : std::nullopt);
    if (end == std::string_view::npos) break;
    input = input.substr(end + 1);
  }
  parts.resize(7);
  return parts;
}

void render_parts(std::string_view input) {
  auto parts = parts_of(input);
  auto archive = qw::convert::ZipReader::open(kEmptyZip);
  if (!archive) std::abort();
  const qw::convert::PackageRelationships relationships({
      {"rId1", "http://x/hyperlink", "https://example.com/a b", true},
      {"rId2", "http://x/chart", "ppt/charts/chart1.xml", false},
      {"rId3", "http://x/notesSlide", "ppt/notesSlides/notesSlide1.xml", false},
  });
  qw::convert::CommentAuthors authors;
  if (parts[6]) qw::convert::add_comment_authors(*parts[6], authors);
  if (parts[0]) {
    qw::convert::PptxSlideSource source;
    source.number = 1;
    source.slide = &*parts[0];
    source.relationships = &relationships;
    source.layout = parts[1] ? &*parts[1] : nullptr;
    source.master = parts[2] ? &*parts[2] : nullptr;
    source.authors = &authors;
    auto slide = qw::convert::render_pptx_slide(source, *archive);
    if (!slide.markdown.starts_with("## ")) std::abort();
  }
  if (parts[3]) (void)qw::convert::render_chart(*parts[3]);
  if (parts[4]) (void)qw::convert::render_diagram(*parts[4]);
  if (parts[5]) (void)qw::convert::render_comments(*parts[5], authors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK") || qw::convert::has_compound_file_signature(input)) {
    auto conversion = qw::convert::convert_presentation(input);
    if (!conversion && !conversion.error().message.starts_with("演示文稿读取：") &&
        !conversion.error().message.starts_with("幻灯片读取：")) {
      std::abort();
    }
    return 0;
  }
  render_parts(input);
  return 0;
}
