#include "convert/pdf_text.h"

#include <poppler-document.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace qw::convert {

namespace {

constexpr std::string_view kUnreadableDocument = "文档无法打开";
constexpr std::string_view kLockedDocument = "文档已加密";
constexpr std::string_view kTooLarge = "文档过大";

}  // namespace

std::expected<std::vector<std::string>, std::string> extract_pdf_pages(std::string_view bytes) {
  // poppler takes the length as an int.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string(kTooLarge));
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return std::unexpected(std::string(kUnreadableDocument));
  if (document->is_locked()) return std::unexpected(std::string(kLockedDocument));
  std::vector<std::string> pages;
  for (int index = 0; index < document->pages(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) return std::unexpected("第 " + std::to_string(index + 1) + " 页无法读取");
    poppler::byte_array text = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string page_text(text.begin(), text.end());
    // poppler ends each page with a form feed, a page separator that has no place in a block.
    if (page_text.ends_with('\f')) page_text.pop_back();
    pages.push_back(std::move(page_text));
  }
  return pages;
}

}  // namespace qw::convert
