#pragma once

#include <optional>
#include <string>

#include "json/value.h"
#include "records/workspace.h"

namespace qw::convert {

// How well the text of an imported file could be read; the values are the stored "text_status".
inline constexpr std::string_view kTextReady = "ready";
inline constexpr std::string_view kTextPartial = "partial";
inline constexpr std::string_view kTextEmpty = "empty";
inline constexpr std::string_view kTextError = "error";
inline constexpr std::string_view kTextImage = "image";
inline constexpr std::string_view kTextAttachment = "attachment";

// Everything the import stores of one uploaded file. A plain value owned by the caller.
struct ConvertedFile {
  std::string filename;    // as uploaded
  std::string media_type;  // as recorded: the MIME table's, or the upload's
  std::string bytes;       // the original, unchanged
  records::Content content;
  std::string file_format;  // the lowercase extension, or "markdown" for Markdown-like text
  std::string text_status{kTextReady};
  std::optional<std::string> import_message;
  json::Value import_details = json::Object{};
  records::DocumentKind kind = records::DocumentKind::document;
};

}  // namespace qw::convert
