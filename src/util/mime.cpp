/*
 * Maps a path to a media type by looking up its lowercased extension in a fixed sorted table. Only
 * the text of the path is examined; no file is opened. The views returned refer to string
 * literals, so they stay valid after the path is gone.
 */
#include "util/mime.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace qw::util {

namespace {

// Sorted by extension for binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 41> kTypes{{
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"tar", "application/x-tar"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "text/xml"},
    {"yaml", "application/yaml"},
    {"zip", "application/zip"},
}};

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
  // Cutting at the last slash first keeps a dot in a directory name from counting: "v1.2/readme"
  // has no extension.
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot decides, so "backup.tar.gz" is looked up as "gz". A leading dot counts as well:
  // ".json" gives "application/json".
  auto dot = name.find_last_of('.');
  // The second test catches a name that ends in a dot, whose extension would be empty.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Gives the first entry not less than `ext`, which need not be equal: "jpe" lands on "jpeg".
  // Hence the comparison below, and the end check before it.
  auto it = std::lower_bound(kTypes.begin(), kTypes.end(), ext,
                             [](const auto& entry, const std::string& key) { return entry.first < key; });
  if (it != kTypes.end() && it->first == ext) return it->second;
  return "application/octet-stream";
}

}  // namespace qw::util
