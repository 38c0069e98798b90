/*
 * Tests convert_imported_file, which takes a file name, a media type and bytes and returns the
 * file with its status, kind, format, text blocks, Markdown and message. The name and media type
 * choose the reader, and the bytes then decide whether it succeeds; a failure is reported in the
 * returned file, not thrown. Small inputs are written inline in tables, while Word, PDF and
 * presentation files come from fixtures. The last two tests cover the helpers for code fences and
 * file extensions.
 */
#include "convert/convert_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/code_fence.h"
#include "convert/file_extension.h"
#include "support/source_file.h"
#include "util/unicode_text.h"

namespace qw::convert {
namespace {

using records::DocumentKind;

constexpr std::string_view kAttachment = "原始文件已保存，可下载或交给对应应用打开";

// One upload and the record expected for it. Absent and empty text differ: an empty Markdown file
// is "ready" with one block holding "", whereas an attachment has no block at all.
struct TextCase {
  std::string_view name;
  std::string filename;
  std::string media_type;
  std::string bytes;
  std::string_view status;
  std::optional<std::string> text;      // the one block's text; none: no blocks
  std::optional<std::string> markdown;  // none: no Markdown
  // Not always the extension: readable .md and .note files are recorded as "markdown", but an .md
  // file that cannot be decoded keeps "md".
  std::string_view file_format;
  // A known extension such as csv or json sets the type whatever was uploaded. Otherwise the
  // uploaded type stays, except that application/octet-stream becomes plain UTF-8 text once the
  // bytes prove to be text.
  std::string_view recorded_media_type;
};

// Inputs with NUL bytes give their length, because a string built from the bare literal would end
// at the first NUL. In the big-endian case the units D83D and DE00 form one character, U+1F600,
// which is F0 9F 98 80 in UTF-8. A lone surrogate or a left-over odd byte makes the whole file an
// attachment; nothing is replaced or decoded in part. Source formats are fenced in their Markdown,
// Markdown is taken as it stands, and plain text has none.
const TextCase kTextCases[] = {
    {"utf8 bom csv", "a.csv", "text/plain", "\xEF\xBB\xBFx,y", "ready", "x,y", "```csv\nx,y\n```", "csv", "text/csv"},
    {"utf16le bom csv", "a.csv", "x/y", std::string("\xFF\xFEx\0,\0y\0", 8), "ready", "x,y", "```csv\nx,y\n```", "csv",
     "text/csv"},
    {"utf16be bom with a surrogate pair", "a.txt", "application/octet-stream",
     std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00z", 8), "ready", "\xF0\x9F\x98\x80z", std::nullopt, "txt",
     "text/plain; charset=utf-8"},
    {"utf16le lone high surrogate", "a.txt", "text/plain", std::string("\xFF\xFE\x00\xD8\x61\x00", 6), "attachment",
     std::nullopt, std::nullopt, "txt", "text/plain"},
    {"utf16le lone low surrogate", "a.txt", "text/plain", std::string("\xFF\xFE\x00\xDC", 4), "attachment",
     std::nullopt, std::nullopt, "txt", "text/plain"},
    {"utf16 odd length", "a.txt", "text/plain", std::string("\xFF\xFEx\0y", 5), "attachment", std::nullopt,
     std::nullopt, "txt", "text/plain"},
    {"utf8 bom then invalid utf8", "a.md", "", "\xEF\xBB\xBF\xC3(", "attachment", std::nullopt, std::nullopt, "md",
     "text/markdown"},
    {"nul byte without a mark", "a.txt", "text/plain", std::string("ab\0c", 4), "attachment", std::nullopt,
     std::nullopt, "txt", "text/plain"},
    {"invalid utf8", "a.txt", "text/plain", "ab\xFF", "attachment", std::nullopt, std::nullopt, "txt", "text/plain"},
    // "中文" in GBK: no guessing, so not text.
    {"gbk without a mark", "notes.txt", "text/plain", "\xD6\xD0\xCE\xC4", "attachment", std::nullopt, std::nullopt,
     "txt", "text/plain"},
    {"empty markdown", "empty.md", "text/markdown", "", "ready", "", "", "markdown", "text/markdown"},
    {"markdown", "Notes.MD", "application/octet-stream", "# T\n", "ready", "# T\n", "# T\n", "markdown",
     "text/markdown"},
    {"note", "a.note", "application/octet-stream", "n", "ready", "n", "n", "markdown", "text/plain; charset=utf-8"},
    {"txt", "a.txt", "application/octet-stream", "t", "ready", "t", std::nullopt, "txt", "text/plain; charset=utf-8"},
    {"no extension", "README", "application/octet-stream", "r", "ready", "r", std::nullopt, "",
     "text/plain; charset=utf-8"},
    {"leading dot only", "dir.d/.profile", "text/x-sh", "p", "ready", "p", std::nullopt, "", "text/x-sh"},
    {"unknown extension keeps the uploaded type", "main.zig", "text/x-zig", "x", "ready", "x", "```zig\nx\n```", "zig",
     "text/x-zig"},
    {"json with a run of five backticks", "a.json", "text/plain", "a`````b", "ready", "a`````b",
     "``````json\na`````b\n``````", "json", "application/json"},
    {"backslash separates components", "C:\\dir.v2\\file", "application/octet-stream", "q", "ready", "q",
     std::nullopt, "", "text/plain; charset=utf-8"},
};

TEST(ConvertImportedFile, TextAndAttachments) {
  ASSERT_FALSE(std::empty(kTextCases));
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    ConvertedFile file = convert_imported_file(c.filename, c.media_type, c.bytes);
    // Name and bytes come back unchanged for every case, attachments included, so the original can
    // still be downloaded.
    EXPECT_EQ(file.filename, c.filename);
    EXPECT_EQ(file.bytes, c.bytes);
    EXPECT_EQ(file.text_status, c.status);
    EXPECT_EQ(file.kind, DocumentKind::document);
    EXPECT_EQ(file.file_format, c.file_format);
    EXPECT_EQ(file.media_type, c.recorded_media_type);
    EXPECT_EQ(file.import_details, json::Value(json::Object{}));
    if (c.text) {
      // Plain text has no pages, so it becomes a single block with an id and no page number.
      ASSERT_EQ(file.content.blocks.size(), 1u);
      EXPECT_EQ(file.content.blocks[0].text, *c.text);
      EXPECT_FALSE(file.content.blocks[0].id.empty());
      EXPECT_EQ(file.content.blocks[0].page, std::nullopt);
      EXPECT_EQ(file.import_message, std::nullopt);
    } else {
      EXPECT_TRUE(file.content.blocks.empty());
      EXPECT_EQ(file.import_message, std::string(kAttachment));
    }
    // Both sides are optionals, so missing Markdown does not pass for empty Markdown.
    EXPECT_EQ(file.content.markdown, c.markdown);
    EXPECT_EQ(file.content.editor_state, std::nullopt);
  }
}

TEST(ConvertImportedFile, FormatChoiceOrder) {
  struct Case {
    std::string filename, media_type;
    std::string_view status;
    DocumentKind kind;
    std::string_view recorded;
  };
  // The status shows which reader was chosen: the bytes are good text but no PDF, workbook or
  // presentation, so "error" means that a format reader took the file and "ready" that it was read
  // as text. Media types compare with regard to case, which is why "Image/png" falls through to
  // text and is recorded as uploaded.
  const Case cases[] = {
      // The image rule reads nothing, whatever the bytes.
      {"photo.png", "application/octet-stream", "image", DocumentKind::image, "image/png"},
      {"upload", "image/png", "image", DocumentKind::image, "image/png"},
      {"upload", "Image/png", "ready", DocumentKind::document, "Image/png"},
      // A PDF media type wins over the Word extension; it fails as a PDF and stays of kind pdf.
      {"report.docx", "application/pdf", "error", DocumentKind::pdf, "application/pdf"},
      {"Report.PDF", "application/octet-stream", "error", DocumentKind::pdf, "application/pdf"},
      // A spreadsheet extension wins over any media type.
      {"sheet.xlsx", "application/pdf", "error", DocumentKind::document,
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"deck.pptx", "image/png", "error", DocumentKind::document,
       "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename + " " + c.media_type);
    ConvertedFile file = convert_imported_file(c.filename, c.media_type, "plain bytes");
    EXPECT_EQ(file.text_status, c.status);
    EXPECT_EQ(file.kind, c.kind);
    EXPECT_EQ(file.media_type, c.recorded);
    if (c.status == "image") {
      // An image has neither text nor a complaint: the missing blocks are no failure, so there is
      // no message.
      EXPECT_TRUE(file.content.blocks.empty());
      EXPECT_EQ(file.import_message, std::nullopt);
    }
  }
}

TEST(ConvertImportedFile, OfficeFormatsAnswerAsUnreadableUntilTheirReadersExist) {
  // One byte is no workbook. The message joins a fixed prefix and the reader's own wording, and
  // the format is recorded even though reading failed.
  ConvertedFile sheet = convert_imported_file("a.ods", "", "x");
  EXPECT_EQ(sheet.import_message, "工作簿读取：Cannot detect file format");
  EXPECT_EQ(sheet.file_format, "ods");
}

TEST(ConvertImportedFile, Notebooks) {
  struct Case {
    std::string_view name;
    std::string json;
    std::string_view status;
    std::optional<std::string> text;
    std::optional<std::string> markdown;
    // None on an "error" case means that the wording comes from the JSON parser, so only its
    // prefix is checked.
    std::optional<std::string> message;
  };
  // A source is a string or an array of strings joined without a separator, since the lines carry
  // their own line feeds: "x = 1\n" and "y" give two lines. Cells are joined by a blank line, and
  // an empty one still counts, hence "a" followed by two line feeds. Only code cells are fenced,
  // and a language that is not a string counts as none. The 200 nested arrays are well-formed
  // JSON, so that case fails on depth alone.
  const Case cases[] = {
      {"code and markdown cells",
       R"({"metadata":{"language_info":{"name":"python"}},"cells":[{"cell_type":"code","source":["x = 1\n","y"]},)"
       R"({"cell_type":"markdown","source":"# T"}]})",
       "ready", "x = 1\ny\n\n# T", "```python\nx = 1\ny\n```\n\n# T", std::nullopt},
      {"no language, raw cell", R"({"cells":[{"cell_type":"code","source":"a"},{"cell_type":"raw","source":[]}]})",
       "ready", "a\n\n", "```\na\n```\n\n", std::nullopt},
      {"language not a string", R"({"metadata":{"language_info":{"name":3}},"cells":[{"cell_type":"code","source":"a"}]})",
       "ready", "a", "```\na\n```", std::nullopt},
      {"no cells", R"({"cells":[]})", "ready", "", "", std::nullopt},
      {"cells an object", R"({"cells":{}})", "error", std::nullopt, std::nullopt, "Notebook 需要 cells 数组"},
      {"no cells key", R"([1])", "error", std::nullopt, std::nullopt, "Notebook 需要 cells 数组"},
      {"source missing", R"({"cells":[{"cell_type":"code"}]})", "error", std::nullopt, std::nullopt,
       "Notebook 单元格需要 source"},
      {"source a number", R"({"cells":[{"source":1}]})", "error", std::nullopt, std::nullopt,
       "Notebook 单元格需要 source"},
      {"source line not a string", R"({"cells":[{"source":["a",null]}]})", "error", std::nullopt, std::nullopt,
       "Notebook source 行需要字符串"},
      {"not json", "{", "error", std::nullopt, std::nullopt, std::nullopt},
      {"nested past the limit", std::string(200, '[') + std::string(200, ']'), "error", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertedFile file = convert_imported_file("nb.ipynb", "application/octet-stream", c.json);
    EXPECT_EQ(file.text_status, c.status);
    EXPECT_EQ(file.file_format, "ipynb");
    EXPECT_EQ(file.kind, DocumentKind::document);
    if (c.text) {
      // All cells share one block; their borders survive only as blank lines in its text.
      ASSERT_EQ(file.content.blocks.size(), 1u);
      EXPECT_EQ(file.content.blocks[0].text, *c.text);
      EXPECT_EQ(file.content.markdown, c.markdown);
      EXPECT_EQ(file.import_message, std::nullopt);
    } else {
      EXPECT_TRUE(file.content.blocks.empty());
      // One bad cell fails the whole notebook, so no Markdown of the other cells is kept.
      EXPECT_EQ(file.content.markdown, std::nullopt);
      ASSERT_TRUE(file.import_message.has_value());
      if (c.message) {
        EXPECT_EQ(*file.import_message, *c.message);
      } else {
        EXPECT_TRUE(file.import_message->starts_with("Notebook JSON：")) << *file.import_message;
        // The prefix alone would not tell the user what is wrong, so some text must follow it.
        EXPECT_GT(file.import_message->size(), std::string_view("Notebook JSON：").size());
      }
    }
  }
}

TEST(ConvertImportedFile, WordAndPdfThroughTheDispatch) {
  // The upper-case extension still selects the Word reader, as the media type says nothing. Both
  // paragraphs land in one block, each ended by a line feed.
  ConvertedFile word = convert_imported_file("w.DOCX", "application/octet-stream",
                                             test::read_convert_fixture("two_paragraphs.docx"));
  EXPECT_EQ(word.text_status, "ready");
  EXPECT_EQ(word.file_format, "docx");
  ASSERT_EQ(word.content.blocks.size(), 1u);
  EXPECT_EQ(word.content.blocks[0].text, "x\ny\n");
  EXPECT_EQ(word.content.markdown, std::nullopt);

  // The extension wins over the text/plain upload type. Pages without text still give a block
  // each, numbered from 1, and the file counts as "empty" rather than failed.
  ConvertedFile blank = convert_imported_file("b.pdf", "text/plain", test::read_convert_fixture("blank_pages.pdf"));
  EXPECT_EQ(blank.text_status, "empty");
  EXPECT_EQ(blank.import_message, "PDF 已保存，文字层为空；可打开原页或使用 OCR 提取文字");
  EXPECT_EQ(blank.media_type, "application/pdf");
  ASSERT_EQ(blank.content.blocks.size(), 2u);
  EXPECT_EQ(blank.content.blocks[0].page, 1u);
  EXPECT_EQ(blank.content.blocks[1].page, 2u);

  // In contrast to the blank file, a PDF that cannot be opened has no pages to list and ends as
  // "error".
  ConvertedFile broken = convert_imported_file("x.pdf", "", "not a pdf");
  EXPECT_EQ(broken.text_status, "error");
  EXPECT_EQ(broken.import_message, "PDF 文字提取：文档无法打开");
  EXPECT_TRUE(broken.content.blocks.empty());
}

// Two slides' warnings of 979 characters each; the message keeps the first 1,200 characters of
// them joined, a cut inside the second.
TEST(ConvertImportedFile, PartialMessageIsCut) {
  auto warning = [](char slide) {
    std::string text = std::string("幻灯片 ") + slide + "：30 graphic frame(s) of unknown type skipped: ";
    // Every name is padded to 29 characters. Thirty of them with 29 separators of two make 928,
    // and the 51 characters before them bring the warning to 979.
    for (int kind = 0; kind < 30; ++kind) {
      text += (kind == 0 ? "" : ", ") + std::string("urn:example:graphic-kind-") + slide + "-" + (kind < 10 ? "0" : "") +
              std::to_string(kind);
    }
    return text;
  };
  std::string warnings = warning('1') + "\n" + warning('2');
  // 979 + 1 + 979 characters. The limit counts characters while substr counts bytes, so the
  // expected cut allows for the wide ones: 1,200 characters take in the first warning, the line
  // feed and 220 of the second, with eight three-byte characters that need two extra bytes each.
  ASSERT_EQ(util::count_scalar_values(warnings), 1959u);

  ConvertedFile file =
      convert_imported_file("many.pptx", "", test::read_convert_fixture("presentations/many_warnings.pptx"));
  EXPECT_EQ(file.text_status, "partial");
  // Each warning's "幻灯片" and "：" are three bytes a character.
  EXPECT_EQ(file.import_message, warnings.substr(0, 1200 + 2 * 8));
  // A partial file keeps what could be read, and the message only tells what was skipped.
  ASSERT_TRUE(file.content.markdown.has_value());
  EXPECT_TRUE(file.content.markdown->starts_with("# 幻灯片 1\n\n## Slide 1"));
}

TEST(FenceCodeBlock, FenceLength) {
  struct Case {
    std::string_view text, language, want;
  };
  // The fence is one backtick longer than the longest run in the text, and at least three long. In
  // the last case the runs are five and two, so it takes six. Empty text still gets a line of its
  // own.
  const Case cases[] = {
      {"", "", "```\n\n```"},
      {"a``b", "c", "```c\na``b\n```"},
      {"```", "md", "````md\n```\n````"},
      {"x`````y``", "", "``````\nx`````y``\n``````"},
  };
  for (const Case& c : cases) EXPECT_EQ(fence_code_block(c.text, c.language), c.want) << c.text;
}

TEST(FileExtension, LastComponentLastDotUnicodeLowercase) {
  // Only the part after the last separator counts, and of that only what follows its last dot, in
  // lower case. Both slashes separate, so the dot in a directory name is ignored.
  EXPECT_EQ(file_extension("a/b.c/D.TaR.GZ"), "gz");
  EXPECT_EQ(file_extension("a\\b.c\\d"), "");
  // A dot at the start makes a hidden file's name, not an extension.
  EXPECT_EQ(file_extension(".hidden"), "");
  EXPECT_EQ(file_extension("x."), "");
  // Lower-casing covers letters beyond ASCII too.
  EXPECT_EQ(file_extension("x.ÄÖ"), "äö");
}

}  // namespace
}  // namespace qw::convert
