#include "convert/pdf_text.h"

#include <gtest/gtest.h>

#include "convert/pdf_isolation.h"
#include "support/source_file.h"
#include "util/log.h"

#include <cstdio>

namespace qw::convert {
namespace {

using Pages = std::vector<std::string>;

// The layout is reading order, as pdftotext prints it by default but without its form feeds: each
// line ends in "\n" and a page's text in one more; a page without text is empty.
TEST(PdfText, GoldenLayout) {
  auto pages = extract_pdf_pages(test::read_convert_fixture("three_pages.pdf"));
  ASSERT_TRUE(pages.has_value()) << pages.error();
  EXPECT_EQ(*pages, (Pages{"Hello PDF\n\n", "", "Second page\nline two\n\n"}));
}

TEST(PdfText, IsolatedExtractionGivesTheSamePages) {
  const std::string_view fixtures[] = {"three_pages.pdf", "blank_pages.pdf"};
  for (std::string_view fixture : fixtures) {
    SCOPED_TRACE(fixture);
    std::string bytes = test::read_convert_fixture(fixture);
    auto here = extract_pdf_pages(bytes);
    auto isolated = extract_pdf_pages_isolated(bytes);
    ASSERT_TRUE(here.has_value());
    ASSERT_TRUE(isolated.has_value()) << isolated.error();
    EXPECT_EQ(*isolated, *here);
  }
}

TEST(PdfText, FailuresOfTheDocumentAndOfTheChild) {
  EXPECT_EQ(extract_pdf_pages("%PDF-1.4 nothing").error(), "文档无法打开");
  EXPECT_EQ(extract_pdf_pages_isolated("not a pdf").error(), "文档无法打开");

  std::string bytes = test::read_convert_fixture("three_pages.pdf");
  PdfChildLimits crashing;
  crashing.crash_for_test = true;
  EXPECT_EQ(extract_pdf_pages_isolated(bytes, crashing).error(), kPdfChildCrashed);

  PdfChildLimits no_time;
  no_time.wall_time = std::chrono::seconds(0);
  EXPECT_EQ(extract_pdf_pages_isolated(bytes, no_time).error(), kPdfChildOverLimit);

  PdfChildLimits tiny_memory;
  tiny_memory.memory_bytes = 1 << 20;
#if !defined(__SANITIZE_ADDRESS__)
  // Out of address space, the child fails on an allocation or on its stack: either way it ends
  // without pages.
  auto starved = extract_pdf_pages_isolated(bytes, tiny_memory);
  ASSERT_FALSE(starved.has_value());
  EXPECT_TRUE(starved.error() == kPdfChildOverLimit || starved.error() == kPdfChildCrashed) << starved.error();
#endif

  // This process goes on extracting after its children failed.
  EXPECT_TRUE(extract_pdf_pages_isolated(bytes).has_value());
}

TEST(PdfText, PopplerMessagesOfTheChildReachTheLog) {
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(util::install_logger(*util::LogFilter::parse("quillweave=warn"), false, log));
  EXPECT_FALSE(extract_pdf_pages_isolated("%PDF-1.4 nothing").has_value());
  std::fflush(log);
  std::rewind(log);
  std::string lines;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;) lines.append(buffer, n);
  EXPECT_NE(lines.find("quillweave::convert"), std::string::npos) << lines;
  EXPECT_NE(lines.find("PDF 解析提示"), std::string::npos) << lines;
  EXPECT_NE(lines.find("trailer"), std::string::npos) << lines;
}

}  // namespace
}  // namespace qw::convert
