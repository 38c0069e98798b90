#include "convert/slides/pptx_slide.h"

#include <gtest/gtest.h>

#include "convert/package/xml_tree.h"

namespace qw::convert {
namespace {

// An empty ZIP archive: only its end-of-central-directory record.
constexpr std::string_view kEmptyZip{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

constexpr std::string_view kNamespaces =
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

std::string text_box(std::string_view text) {
  return R"(<p:sp><p:nvSpPr><p:cNvPr id="9" name="Box"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>)"
         R"(<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>)" +
         std::string(text) + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

std::string slide(std::string_view shapes) {
  return "<p:sld " + std::string(kNamespaces) + "><p:cSld><p:spTree>" + std::string(shapes) +
         "</p:spTree></p:cSld></p:sld>";
}

RenderedSlide render(const std::string& xml) {
  auto tree = XmlTree::parse(xml);
  EXPECT_TRUE(tree.has_value()) << tree.error();
  auto archive = ZipReader::open(kEmptyZip);
  EXPECT_TRUE(archive.has_value());
  PackageRelationships relationships;
  CommentAuthors authors;
  PptxSlideSource source{.number = 3, .slide = &*tree, .relationships = &relationships, .authors = &authors};
  return render_pptx_slide(source, *archive);
}

// Groups nest as deep as the file says; the walk keeps its own stack, so depth cannot exhaust the
// thread's, and every member is visited in document order.
TEST(RenderPptxSlide, DeeplyNestedGroupsKeepEveryShapeInOrder) {
  constexpr int kDepth = 100000;
  std::string open_groups;
  std::string close_groups;
  for (int level = 0; level < kDepth; ++level) {
    open_groups += R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="1" name="G"/></p:nvGrpSpPr>)";
    close_groups += "</p:grpSp>";
  }
  RenderedSlide rendered = render(slide(text_box("before") + open_groups + text_box("deepest") + close_groups +
                                        text_box("after")));
  EXPECT_EQ(rendered.markdown, "## Slide 3\n\nbefore\n\ndeepest\n\nafter");
  EXPECT_TRUE(rendered.warnings.empty());
}

// A notes relationship to a part the package does not hold is a warning of the slide, not a
// failure.
TEST(RenderPptxSlide, MissingNotesPartIsAWarning) {
  auto tree = XmlTree::parse(slide(text_box("x")));
  ASSERT_TRUE(tree.has_value());
  auto archive = ZipReader::open(kEmptyZip);
  ASSERT_TRUE(archive.has_value());
  PackageRelationships relationships(
      std::vector<PackageRelationship>{{"rId1", "http://x/relationships/notesSlide", "ppt/notesSlides/n.xml", false}});
  CommentAuthors authors;
  PptxSlideSource source{.number = 3, .slide = &*tree, .relationships = &relationships, .authors = &authors};
  RenderedSlide rendered = render_pptx_slide(source, *archive);
  EXPECT_EQ(rendered.markdown, "## Slide 3\n\nx");
  ASSERT_EQ(rendered.warnings.size(), 1u);
  EXPECT_TRUE(rendered.warnings[0].starts_with("slide 3: notes unreadable: ppt/notesSlides/n.xml: "))
      << rendered.warnings[0];
}

// Runs in the Symbol font: a:latin makes it the font of every character of the run, a:sym the
// font of the private-use forms of inserted symbols only. The title is read the same way.
TEST(RenderPptxSlide, SymbolFontRunsAreReadThroughTheSymbolEncoding) {
  auto shape = [](std::string_view placeholder, std::string_view runs) {
    return R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="S"/><p:cNvSpPr/><p:nvPr>)" + std::string(placeholder) +
           R"(</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p>)" + std::string(runs) +
           "</a:p></p:txBody></p:sp>";
  };
  std::string title = shape(R"(<p:ph type="title"/>)",
                            R"(<a:r><a:t>MIP-1</a:t></a:r><a:r><a:rPr lang="en-US"><a:latin typeface="Symbol" )"
                            R"(charset="2"/></a:rPr><a:t xml:space="preserve">b </a:t></a:r><a:r><a:t>secretion</a:t></a:r>)");
  std::string box = shape("",
                          R"(<a:r><a:rPr><a:latin typeface="SYMBOL"/></a:rPr><a:t>m</a:t></a:r><a:r><a:t>m, IFN-</a:t></a:r>)"
                          R"(<a:r><a:rPr><a:latin typeface="Arial"/><a:sym typeface="Symbol"/></a:rPr>)"
                          R"(<a:t>&#xF067; g &#xF0B1;</a:t></a:r>)");
  RenderedSlide rendered = render(slide(title + box));
  EXPECT_EQ(rendered.markdown, "## MIP-1β secretion\n\nμm, IFN-γ g ±");
  EXPECT_EQ(rendered.title, "MIP-1β secretion");
}

}  // namespace
}  // namespace qw::convert
