/*
 * Looks up the media type for a file extension by binary search in a constant table. The key is
 * lowered in a copy, the search finds the first entry not below it, and only an exact match
 * counts. This relies on lowercase keys in byte order, so a new row must go in its sorted place
 * and the array's size must grow with it: a size set too high would leave empty keys at the end
 * and break the order.
 */
#include "convert/media_types.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace qw::convert {

namespace {

// Sorted by extension for binary search. "docx" is left out on purpose: a Word upload keeps its
// own media type, so one declared "application/pdf" is read as the PDF it says it is. Text formats the conversion fences (source code, data)
// are listed so that their uploads are recorded with a text type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 79> kTypes{{
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"c", "text/x-c"},
    {"cc", "text/x-c"},
    {"cpp", "text/x-c"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"epub", "application/epub+zip"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"ipynb", "application/x-ipynb+json"},
    {"java", "text/x-java-source"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mdx", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {"ppsm", "application/vnd.ms-powerpoint.slideshow.macroEnabled.12"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.12"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"py", "text/x-python"},
    {"rar", "application/vnd.rar"},
    {"rs", "text/rust"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tex", "application/x-tex"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"ts", "text/typescript"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xla", "application/vnd.ms-excel"},
    {"xlam", "application/vnd.ms-excel.addin.macroEnabled.12"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsb", "application/vnd.ms-excel.sheet.binary.macroEnabled.12"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "text/xml"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
}};

}  // namespace

std::optional<std::string_view> media_type_for_extension(std::string_view extension) {
  // A copy, because the characters behind a string_view can't be changed. It must outlive the
  // search below, whose key is a view of it.
  std::string lowered(extension);
  // Touches only A to Z, independent of locale: "JPG" becomes "jpg", while digits and the bytes of
  // non-ASCII characters stay as they are.
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Finds where the key would stand, not whether it is there. "docx" sorts after "doc" and lands
  // on "epub", an empty key lands on "7z", and "zzz" runs past the last entry.
  auto found = std::lower_bound(kTypes.begin(), kTypes.end(), std::string_view(lowered),
                                [](const auto& entry, std::string_view key) { return entry.first < key; });
  // The end test has to come first, since end() must not be dereferenced. The comparison then
  // turns down near misses such as "epub" for "docx".
  if (found == kTypes.end() || found->first != lowered) return std::nullopt;
  // The view refers to a string literal in the table, not to the local copy, so it stays valid
  // after the return.
  return found->second;
}

}  // namespace qw::convert
