/*
 * Reduces a given path to one normal form, and splits such a form into parent and name. Refusals
 * that concern the whole path come first; then a single pass over the parts drops, refuses or
 * appends each one. Only text is examined, never a file system.
 */
#include "projects/project_path.h"

#include <algorithm>

#include "util/utf8.h"

namespace qw::projects {

namespace {

std::unexpected<error::ApiError> refused(std::string_view message) {
  return std::unexpected(error::api_error_invalid_input(message));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::expected<std::string, error::ApiError> normalize_project_path(std::string_view path) {
  if (path.size() > kMaxProjectPathBytes) return refused(kRelativePathMessage);
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.starts_with('/')) return refused(kRelativePathMessage);
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return refused(kRelativePathMessage);

  // For "a\.\b//c/" the text is by now "a/./b//c/", and the pass keeps "a", "b" and "c", giving
  // "a/b/c".
  std::string normalized;
  std::size_t accepted = 0;
  std::string_view rest = text;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") {
      if (part == "..") return refused(kRelativePathMessage);
      if (!util::is_valid_utf8(part)) return refused(kPathUtf8Message);
      if (part.find('\0') != std::string_view::npos) return refused(kRelativePathMessage);
      // `accepted` counts kept parts only, so "./C:/x" is refused here, although the drive test
      // above sees "./" at the start.
      if (accepted == 0 && part.ends_with(':')) return refused(kRelativePathMessage);
      if (++accepted > kMaxProjectPathParts) return refused(kRelativePathMessage);
      if (!normalized.empty()) normalized += '/';
      normalized += part;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (accepted == 0) return refused(kEmptyPathMessage);
  return normalized;
}

// Both views point into the caller's text and must not outlive it. "a.md" gives an empty parent.
SplitPath split_project_path(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace qw::projects
