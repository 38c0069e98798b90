/*
 * Turns one upload into the record its import stores. The extension and media type are settled
 * first, then exactly one branch fills in content, status and message, each working on the same
 * ConvertedFile. Failures don't leave as errors: they become a status and a message on the record,
 * which keeps the original bytes either way. The status starts as ready, so a branch sets it only
 * when something else is true.
 */
#include "convert/convert_file.h"

#include <array>
#include <utility>

#include "convert/code_fence.h"
#include "convert/file_extension.h"
#include "convert/media_types.h"
#include "convert/notebook.h"
#include "convert/office_conversion.h"
#include "convert/pdf_isolation.h"
#include "convert/text_decoding.h"
#include "convert/word_document.h"
#include "records/block_text.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kEmptyPdfMessage = "PDF 已保存，文字层为空；可打开原页或使用 OCR 提取文字";
constexpr std::string_view kAttachmentMessage = "原始文件已保存，可下载或交给对应应用打开";
constexpr std::string_view kPdfFailurePrefix = "PDF 文字提取：";
constexpr std::string_view kPdfMediaType = "application/pdf";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// A reader's text may quote the file (a cell reference, a tag, a relationship id) at any length;
// the message keeps this many characters of it, as the model service's messages do.
constexpr std::size_t kImportMessageScalars = 1200;

constexpr std::array<std::string_view, 7> kSpreadsheetExtensions{"xls", "xla", "ods", "xlsx", "xlsm", "xlsb", "xlam"};
constexpr std::array<std::string_view, 6> kPresentationExtensions{"ppt", "pptx", "pptm", "ppsx", "ppsm", "potx"};
constexpr std::array<std::string_view, 4> kMarkdownExtensions{"md", "mdx", "markdown", "note"};

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& values) {
  for (std::string_view v : values) {
    if (v == value) return true;
  }
  return false;
}

// The limit counts characters but resize counts bytes, so the kept prefix is measured in bytes
// first: 1200 characters of three bytes each keep 3600 bytes.
std::string cut_message(std::string message) {
  message.resize(util::first_scalar_values(message, kImportMessageScalars).size());
  return message;
}

// Clears the content so that a failed file carries no half-read text; name, media type and bytes
// stay as they were.
void record_error(ConvertedFile& file, std::string message) {
  file.text_status = kTextError;
  file.import_message = cut_message(std::move(message));
  file.content = {};
}

// Shared by spreadsheets and presentations, which differ only in the reader passed in. Warnings
// don't discard the content: they lower the status to partial and are joined one per line, then
// cut as a single message.
void read_office(ConvertedFile& file, OfficeResult (*reader)(std::string_view)) {
  OfficeResult result = reader(file.bytes);
  if (!result) return record_error(file, std::move(result.error().message));
  file.content = std::move(result->content);
  file.import_details = std::move(result->details);
  if (result->warnings.empty()) return;
  std::string message;
  for (std::size_t i = 0; i < result->warnings.size(); ++i) {
    if (i > 0) message += '\n';
    message += result->warnings[i];
  }
  file.text_status = kTextPartial;
  file.import_message = cut_message(std::move(message));
}

void read_pdf(ConvertedFile& file) {
  // Set before extraction, so a PDF whose text can't be read is still recorded as a PDF.
  file.kind = records::DocumentKind::pdf;
  file.media_type = kPdfMediaType;
  auto pages = extract_pdf_pages_isolated(file.bytes);
  if (!pages) return record_error(file, std::string(kPdfFailurePrefix) + pages.error());
  file.content.blocks = records::page_text_blocks(std::move(*pages));
  // One page with visible text is enough to stay ready. With none, or with no pages at all, the
  // status becomes empty while the blank blocks remain in the content.
  bool any_text = false;
  for (const records::TextBlock& block : file.content.blocks) any_text = any_text || !util::is_blank(block.text);
  if (!any_text) {
    file.text_status = kTextEmpty;
    file.import_message = std::string(kEmptyPdfMessage);
  }
}

void read_word(ConvertedFile& file) {
  auto content = convert_word_document(file.bytes);
  if (!content) return record_error(file, std::move(content.error()));
  file.content = std::move(*content);
}

void read_notebook(ConvertedFile& file) {
  auto content = convert_notebook(file.bytes);
  if (!content) return record_error(file, std::move(content.error()));
  file.content = std::move(*content);
}

void read_text(ConvertedFile& file) {
  std::optional<std::string> text = decode_text(file.bytes);
  if (!text) {
    file.text_status = kTextAttachment;
    file.import_message = std::string(kAttachmentMessage);
    return;
  }
  // A reference, not a copy: it reads "markdown" as soon as the first branch below rewrites
  // file_format.
  const std::string& extension = file.file_format;
  std::optional<std::string> markdown;
  if (is_one_of(extension, kMarkdownExtensions)) {
    markdown = *text;
    file.file_format = "markdown";
  } else if (!extension.empty() && extension != "txt") {
    // The extension doubles as the fence's language tag, so a "py" file is fenced as py. Plain
    // "txt" and files without an extension get no Markdown form.
    markdown = fence_code_block(*text, extension);
  }
  file.content = records::content_from_text(std::move(*text));
  // Set after content_from_text because that assignment replaces the whole content; the Markdown
  // itself had to be built earlier, while the text was not yet moved away.
  file.content.markdown = std::move(markdown);
  if (file.media_type == kOctetStream) file.media_type = kPlainText;
}

}  // namespace

ConvertedFile convert_imported_file(std::string filename, std::string media_type, std::string bytes) {
  ConvertedFile file;
  // Read before the next line moves the filename away.
  file.file_format = file_extension(filename);
  file.filename = std::move(filename);
  std::optional<std::string_view> known = media_type_for_extension(file.file_format);
  file.media_type = known ? std::string(*known) : std::move(media_type);
  file.bytes = std::move(bytes);
  const std::string& extension = file.file_format;
  // The order decides mixed cases. An "xlsx" is read as a spreadsheet whatever type was declared,
  // an unlisted extension declared as application/pdf goes to the PDF reader, and an "svg", which
  // is also text, is kept as an image because the table gives it an image type.
  if (is_one_of(extension, kSpreadsheetExtensions)) {
    read_office(file, convert_spreadsheet);
  } else if (is_one_of(extension, kPresentationExtensions)) {
    read_office(file, convert_presentation);
  } else if (extension == "pdf" || file.media_type == kPdfMediaType) {
    read_pdf(file);
  } else if (file.media_type.starts_with("image/")) {
    file.kind = records::DocumentKind::image;
    file.text_status = kTextImage;
  } else if (extension == "docx") {
    read_word(file);
  } else if (extension == "ipynb") {
    read_notebook(file);
  } else {
    read_text(file);
  }
  return file;
}

}  // namespace qw::convert
