#include "http/static_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

#include "http/date.h"
#include "http/confined_open.h"
#include "http/percent.h"
#include "util/utf8.h"
#include "util/mime.h"

namespace qw::http {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPieceSize = 65536;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Streams `length` bytes of an open file from `offset`.
class FileSource : public BodySource {
 public:
  FileSource(FileDescriptor file, std::uint64_t offset, std::uint64_t length)
      : file_(std::move(file)), offset_(offset), remaining_(length) {}

  boost::asio::awaitable<std::optional<std::string>> next() override {
    if (remaining_ == 0) co_return std::nullopt;
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kPieceSize)), '\0');
    ssize_t n = ::pread(file_.get(), piece.data(), piece.size(), static_cast<off_t>(offset_));
    // The file shrank or failed under us: the announced length can no longer be met.
    if (n <= 0) throw std::runtime_error("static file read failed");
    piece.resize(static_cast<std::size_t>(n));
    offset_ += static_cast<std::uint64_t>(n);
    remaining_ -= static_cast<std::uint64_t>(n);
    co_return piece;
  }

 private:
  FileDescriptor file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
};

// The request path as a path below the folder ("" for the folder itself), or none when it would
// leave it.
std::optional<std::string> relative_path(std::string_view raw_path) {
  std::string decoded = percent_decode(raw_path);
  if (!util::is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos) return std::nullopt;
  std::string out;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The satisfiable ranges of a Range header for a file of `size` bytes; none when the header is
// malformed or a range cannot be satisfied.
std::optional<std::vector<ByteRange>> parse_ranges(std::string_view header, std::uint64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  std::vector<ByteRange> ranges;
  while (true) {
    auto comma = header.find(',');
    std::string_view range_text = trim_spaces(header.substr(0, comma));
    auto dash = range_text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view first_text = range_text.substr(0, dash);
    std::string_view last_text = range_text.substr(dash + 1);
    if (first_text.empty()) {
      auto suffix = parse_u64(last_text);
      if (!suffix || *suffix == 0 || size == 0) return std::nullopt;
      ranges.push_back({*suffix >= size ? 0 : size - *suffix, size - 1});
    } else {
      auto first = parse_u64(first_text);
      if (!first || *first >= size) return std::nullopt;
      std::uint64_t last = size - 1;
      if (!last_text.empty()) {
        auto given = parse_u64(last_text);
        if (!given || *given < *first) return std::nullopt;
        last = std::min(*given, size - 1);
      }
      ranges.push_back({*first, last});
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return ranges;
}

// `path` with every symbolic link in it followed, or none when nothing is there.
std::optional<std::string> resolved(const fs::path& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// Whether the resolved path `target` is the resolved folder `folder` or lies below it: "/srv/front"
// holds "/srv/front/a", not "/srv/frontier/a".
bool lies_inside(std::string_view folder, std::string_view target) {
  if (!target.starts_with(folder)) return false;
  return target.size() == folder.size() || folder == "/" || target[folder.size()] == '/';
}

// What is open at a path, and what fstat told of it.
struct OpenFile {
  FileDescriptor file;
  struct stat info;
};

// What `fd` is, or none when fstat fails. Takes `fd`.
std::optional<OpenFile> file_of(int fd) {
  OpenFile opened{FileDescriptor(fd), {}};
  if (::fstat(fd, &opened.info) != 0) return std::nullopt;
  return opened;
}

// None when nothing can be opened at `path`.
std::optional<OpenFile> open_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  return file_of(fd);
}

// Where the open file `fd` lies with every link followed. The kernel names what is open
// (/proc/self/fd), one call where resolving `path` would read every link on the way; without
// /proc, the path is resolved.
std::optional<std::string> open_location(int fd, const fs::path& path) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buffer[PATH_MAX];
  ssize_t length = ::readlink(link, buffer, sizeof buffer);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(length));
  return resolved(path);
}

// What is open at `path`, when it lies inside the resolved folder `root` once its links are
// followed: a link that points out of the folder names nothing.
std::optional<OpenFile> open_inside(const std::string& root, const fs::path& path) {
  std::optional<OpenFile> opened = open_file(path);
  if (!opened) return std::nullopt;
  std::optional<std::string> where = open_location(opened->file.get(), path);
  if (!where || !lies_inside(root, *where)) return std::nullopt;
  return opened;
}

// Why nothing was opened: nothing is there, or something is that could not be opened inside.
enum class Miss { absent, refused };

// Opens the files of one request inside the folder, the cheapest sound way first. A walk from
// the folder's path that meets no link at all cannot leave it. Links on the way are followed by
// the kernel from the folder held open, which refuses any walk that steps out of it. What it
// refuses (a link that leads out, maybe only to come back in) is judged the long way: opened by
// path, and the place the kernel names for it compared with the folder's resolved path. A walk
// that meets a missing name before any link or step out would meet it on every other way too.
class FolderLookup {
 public:
  // `prefix`: the folder's path ending in "/" (or empty for the working directory).
  FolderLookup(const fs::path& root, const std::string& prefix) : root_(root), prefix_(prefix) {}

  // What is open at `relative` below the folder, when it lies inside once its links are followed.
  std::expected<OpenFile, Miss> open(const std::string& relative) {
    int fd = open_without_links(prefix_ + relative);
    if (fd < 0 && fd != -ENOENT && fd != -ENOTDIR) {
      if (const OpenFolder* folder = held()) fd = folder->open_beneath(relative);
    }
    if (fd >= 0) {
      if (auto opened = file_of(fd)) return std::move(*opened);
      return std::unexpected(Miss::refused);
    }
    if (fd == -ENOENT || fd == -ENOTDIR) return std::unexpected(Miss::absent);
    const std::string* root = resolved_root();
    if (root) {
      if (auto opened = open_inside(*root, root_ / relative)) return std::move(*opened);
    }
    return std::unexpected(Miss::refused);
  }

  // Whether `relative` (which could not be opened) is a folder inside.
  bool is_folder(const std::string& relative) {
    const std::string* root = resolved_root();
    if (!root) return false;
    std::optional<std::string> inside = resolved(root_ / relative);
    std::error_code ec;
    return inside && lies_inside(*root, *inside) && fs::is_directory(*inside, ec);
  }

 private:
  // The folder as its path names it now, asked for once; null when it cannot be held.
  const OpenFolder* held() {
    if (!held_asked_) held_ = open_folder_at(root_);
    held_asked_ = true;
    return held_;
  }

  // The folder's path with its links followed, resolved once when first asked for.
  const std::string* resolved_root() {
    if (!root_resolved_) root_resolved_ = resolved(root_);
    return *root_resolved_ ? &**root_resolved_ : nullptr;
  }

  const fs::path& root_;
  const std::string& prefix_;
  bool held_asked_ = false;
  const OpenFolder* held_ = nullptr;
  std::optional<std::optional<std::string>> root_resolved_;
};

// Answers what is open, or none when it is not a regular file. The content type comes from
// `requested`, the name the client asked for.
std::optional<Response> answer_file(OpenFile opened, std::string_view requested, const Request& req) {
  const struct stat& info = opened.info;
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  auto size = static_cast<std::uint64_t>(info.st_size);
  std::time_t modified = info.st_mtim.tv_sec;

  Response res;
  res.headers.add("content-type", std::string(util::mime_type_for_path(requested)));
  res.headers.add("accept-ranges", "bytes");
  res.headers.add("last-modified", format_http_date(modified));

  if (auto since = req.headers.get("if-unmodified-since")) {
    if (auto when = parse_http_date(*since); when && modified > *when) {
      res.status = 412;
      return res;
    }
  }
  if (auto since = req.headers.get("if-modified-since")) {
    if (auto when = parse_http_date(*since); when && modified <= *when) {
      Response not_modified = empty_response(304);
      not_modified.headers.add("last-modified", format_http_date(modified));
      return not_modified;
    }
  }

  std::uint64_t offset = 0;
  std::uint64_t length = size;
  if (auto range = req.headers.get("range")) {
    auto ranges = parse_ranges(*range, size);
    if (!ranges || ranges->size() > 1) {
      res.status = 416;
      res.headers.add("content-range", "bytes */" + std::to_string(size));
      if (ranges) res.body = "Cannot serve multipart range requests";
      return res;
    }
    const ByteRange& only = ranges->front();
    offset = only.first;
    length = only.last - only.first + 1;
    res.status = 206;
    res.headers.add("content-range", "bytes " + std::to_string(only.first) + "-" +
                                         std::to_string(only.last) + "/" + std::to_string(size));
  }
  res.headers.add("content-length", std::to_string(length));
  // A body of one piece is read here and leaves with the head, without a stream to pull it. Should
  // the read fall short, the stream meets the same shortfall and ends the answer as for a long file.
  if (length <= kPieceSize) {
    if (req.method == "HEAD") return res;
    res.body.resize(static_cast<std::size_t>(length));
    ssize_t n = ::pread(opened.file.get(), res.body.data(), res.body.size(), static_cast<off_t>(offset));
    if (n >= 0 && static_cast<std::uint64_t>(n) == length) return res;
    res.body.clear();
  }
  res.stream = std::make_shared<FileSource>(std::move(opened.file), offset, length);
  return res;
}

}  // namespace

StaticFiles::StaticFiles(fs::path root) : root_(std::move(root)), prefix_((root_ / "").native()) {}

Response StaticFiles::answer(const Request& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    Response r = empty_response(405);
    r.headers.add("allow", "GET,HEAD");
    return r;
  }
  std::string_view raw_path = request.path();
  // Looked for on every request, so a front-end folder made or moved while the server runs is met.
  FolderLookup folder(root_, prefix_);
  if (auto relative = relative_path(raw_path)) {
    bool names_folder = raw_path.ends_with('/') || relative->empty();
    if (names_folder) *relative += relative->empty() ? "index.html" : "/index.html";
    // Opened first, so a file costs no stat of its own; only what is there but cannot be opened
    // (an unreadable folder) is asked whether it is a folder.
    std::expected<OpenFile, Miss> opened = folder.open(*relative);
    if (!names_folder && (opened ? S_ISDIR(opened->info.st_mode)
                                 : opened.error() == Miss::refused && folder.is_folder(*relative))) {
      // One leading slash only: "//assets/" would name another host to a browser.
      std::string location = "/" + std::string(raw_path.substr(raw_path.find_first_not_of('/')));
      location += '/';
      if (auto query = request.query()) location += "?" + std::string(*query);
      Response r = empty_response(307);
      r.headers.add("location", std::move(location));
      return r;
    }
    if (opened) {
      if (auto found = answer_file(std::move(*opened), *relative, request)) return std::move(*found);
    }
  }
  // Unknown paths get the application's page, so that it can route them itself.
  const std::string index_path = "index.html";
  if (std::expected<OpenFile, Miss> index_file = folder.open(index_path)) {
    if (auto index = answer_file(std::move(*index_file), index_path, request)) {
      index->status = 404;
      return std::move(*index);
    }
  }
  return empty_response(404);
}

}  // namespace qw::http
