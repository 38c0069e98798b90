#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "convert/package/zip_reader.h"
#include "records/workspace.h"

namespace qw::convert {

// The text of a Word document's body ("word/document.xml") as one text block without Markdown:
// the text of its "t" elements, "\n" after each paragraph and table row and for each "br", "\t"
// after each table cell and for each "tab". Fails with the message the import records: "Word
// 文件：", "Word 正文：" or "Word XML：" followed by the archive or XML error, or the bare text of
// a UTF-8 decoding or unknown-entity error. Passing a limit of `limits` is a "Word XML：" error.
// The text of a run whose font (w:rFonts w:ascii) is Symbol, and each w:sym of the Symbol font, is
// read through the Symbol encoding; a w:sym of another font gives nothing.
std::expected<records::Content, std::string> convert_word_document(std::string_view bytes, ZipLimits limits = {});

}  // namespace qw::convert
