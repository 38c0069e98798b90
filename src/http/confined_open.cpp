#include "http/confined_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace qw::http {

namespace {

int open_for_reading(int folder_fd, const std::string& path, std::uint64_t resolve) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  how.resolve = resolve;
  // No C library wrapper before glibc 2.40.
  long fd = ::syscall(SYS_openat2, folder_fd, path.c_str(), &how, sizeof how);
  return fd >= 0 ? static_cast<int>(fd) : -errno;
}

}  // namespace

int open_without_links(const std::string& path) { return open_for_reading(AT_FDCWD, path, RESOLVE_NO_SYMLINKS); }

OpenFolder::~OpenFolder() { ::close(fd_); }

int OpenFolder::open_beneath(const std::string& relative) const {
  return open_for_reading(fd_, relative, RESOLVE_BENEATH);
}

const OpenFolder* open_folder_at(const std::filesystem::path& path) {
  // One per thread: no lock and no shared count on the way of every request. The held descriptor
  // keeps its folder's inode in use, so a path naming that device and inode names that very folder,
  // whichever caller opened it.
  thread_local std::unique_ptr<const OpenFolder> held;
  struct stat now;
  if (::stat(path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) return nullptr;
  if (held && held->is(now.st_dev, now.st_ino)) return held.get();
  held.reset();
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    ::close(fd);
    return nullptr;
  }
  held = std::make_unique<const OpenFolder>(fd, opened.st_dev, opened.st_ino);
  return held.get();
}

}  // namespace qw::http
