#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "error/api_error.h"

// The one rule for paths inside a project, shared by the entry listing, the batch import and the
// archive restore. Pure functions of the text, the same on every platform.
namespace qw::projects {

// The longest path accepted, in parts and in bytes (before normalisation). Every ancestor of an
// imported path becomes an entry of its own, so a path of k parts writes about k² bytes of path
// text; the bound keeps one manifest path from writing gigabytes.
inline constexpr std::size_t kMaxProjectPathParts = 256;
inline constexpr std::size_t kMaxProjectPathBytes = 4096;

inline constexpr std::string_view kRelativePathMessage = "请使用项目内相对路径";
inline constexpr std::string_view kPathUtf8Message = "项目路径需要 UTF-8";
inline constexpr std::string_view kEmptyPathMessage = "文件或子目录路径为空";

// The normalised form of a project-relative path: "\" read as "/", empty and "." parts dropped,
// the parts joined by "/" (no leading or trailing "/"). Fails with 422 "invalid_input" and null
// details, the first failing part deciding the message:
// - "请使用项目内相对路径" for a path beginning with "/" or "\", a drive ("C:" at the start), a
//   ".." part, a part holding a NUL byte, a first part ending in ":", or a path of more than
//   kMaxProjectPathBytes bytes or kMaxProjectPathParts parts;
// - "项目路径需要 UTF-8" for a part that is not valid UTF-8;
// - "文件或子目录路径为空" when no part remains.
// Letter case, spaces, inner dots and a ":" after the first part pass unchanged.
std::expected<std::string, error::ApiError> normalize_project_path(std::string_view path);

// A normalised path split at its last "/": the parent folder ("" at the top) and the name.
struct SplitPath {
  std::string_view parent;
  std::string_view name;
};
SplitPath split_project_path(std::string_view path);

}  // namespace qw::projects
