#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qw::http {

// Opens `path` for reading when its walk meets no symbolic link at all (not even as the last
// name): a descriptor the caller owns, else the negated errno (-ELOOP where a link was met,
// -ENOSYS on an old kernel).
int open_without_links(const std::string& path);

// A folder held open, so that the files below it are opened relative to it.
class OpenFolder {
 public:
  // Takes `fd`, a descriptor of the folder with that device and inode.
  OpenFolder(int fd, dev_t device, ino_t inode) : fd_(fd), device_(device), inode_(inode) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  bool is(dev_t device, ino_t inode) const { return device_ == device && inode_ == inode; }

  // Opens `relative` (no ".." segment, not absolute) for reading, the kernel refusing any
  // resolution that steps out of the folder on the way, by a link or otherwise: a descriptor given
  // (the caller owns it) is of something below the folder. Else the negated errno: -EXDEV (or
  // -EAGAIN, or -ENOSYS on an old kernel) when the resolution would have left the folder even if
  // only to come back in.
  int open_beneath(const std::string& relative) const;

 private:
  int fd_;
  dev_t device_;
  ino_t inode_;
};

// The folder that `path` names now, opened: the one this thread opened last while the path still
// names that very folder (one stat of the path tells), else the path opened anew. Null when the
// path names no folder that can be opened. What it gives stays valid until this thread's next call.
const OpenFolder* open_folder_at(const std::filesystem::path& path);

}  // namespace qw::http
