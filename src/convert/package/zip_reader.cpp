#include "convert/package/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace qw::convert {

namespace {

// Inflated bytes are appended in pieces of this size, so memory grows with what really comes out.
constexpr std::size_t kReadChunk = 64 * 1024;

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

// A name with "\\" as "/" and ASCII letters lowered: the key of a lookup that ignores case.
std::string folded_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c == '\\') c = '/';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipReader::Impl {
  std::unique_ptr<zip_t, ArchiveCloser> archive;
  ZipLimits limits;
  std::uint64_t inflated = 0;  // across every entry read so far
  // Some writers separate folders with "\\": those entries by their name with "/" instead. Empty
  // for the usual archive, whose names are looked up as they are.
  std::map<std::string, zip_uint64_t, std::less<>> backslash_names;
  // Every entry by its folded name, the first of equal ones kept; built on the first lookup that
  // ignores case, which most archives never make.
  mutable std::optional<std::map<std::string, zip_uint64_t, std::less<>>> folded_names;

  std::optional<zip_uint64_t> locate(std::string_view name) const {
    zip_int64_t index = zip_name_locate(archive.get(), std::string(name).c_str(), 0);
    if (index >= 0) return static_cast<zip_uint64_t>(index);
    auto found = backslash_names.find(name);
    if (found != backslash_names.end()) return found->second;
    return std::nullopt;
  }

  // The entry's name as the reader gives it: "/" for a writer's "\\".
  std::string name_of(zip_uint64_t index) const {
    const char* name = zip_get_name(archive.get(), index, 0);
    std::string out = name == nullptr ? std::string() : std::string(name);
    if (!backslash_names.empty()) std::replace(out.begin(), out.end(), '\\', '/');
    return out;
  }

  const std::map<std::string, zip_uint64_t, std::less<>>& folded() const {
    if (!folded_names) {
      folded_names.emplace();
      zip_int64_t count = zip_get_num_entries(archive.get(), 0);
      for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (name != nullptr) folded_names->emplace(folded_name(name), static_cast<zip_uint64_t>(i));
      }
    }
    return *folded_names;
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::expected<ZipReader, std::string> ZipReader::open(std::string_view bytes, ZipLimits limits) {
  zip_error_t error;
  zip_error_init(&error);
  // zip_source_buffer_create does not copy: the caller's bytes back the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  auto impl = std::make_unique<Impl>();
  impl->archive.reset(archive);
  impl->limits = limits;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || std::strchr(name, '\\') == nullptr) continue;
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    impl->backslash_names.emplace(std::move(slashed), static_cast<zip_uint64_t>(i));
  }
  return ZipReader(std::move(impl));
}

std::vector<std::string> ZipReader::entry_names() const {
  std::vector<std::string> names;
  zip_int64_t count = zip_get_num_entries(impl_->archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(impl_->archive.get(), static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  }
  if (!impl_->backslash_names.empty()) {
    for (std::string& name : names) std::replace(name.begin(), name.end(), '\\', '/');
  }
  return names;
}

bool ZipReader::contains(std::string_view name) const { return impl_->locate(name).has_value(); }

std::optional<std::string> ZipReader::name_ignoring_case(std::string_view name) const {
  if (impl_->locate(name)) return std::string(name);
  const auto& folded = impl_->folded();
  auto found = folded.find(folded_name(name));
  if (found == folded.end()) return std::nullopt;
  return impl_->name_of(found->second);
}

std::expected<std::string, ZipEntryError> ZipReader::read_entry(std::string_view name) {
  zip_t* archive = impl_->archive.get();
  std::optional<zip_uint64_t> index = impl_->locate(name);
  if (!index) return std::unexpected(ZipEntryError{ZipEntryError::Kind::missing, "No such file"});
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, *index, 0));
  if (!file) return std::unexpected(ZipEntryError{ZipEntryError::Kind::missing, error_text(zip_get_error(archive))});
  std::string content;
  std::array<char, kReadChunk> chunk;
  while (true) {
    zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
    if (got < 0) {
      return std::unexpected(ZipEntryError{ZipEntryError::Kind::read_failed, error_text(zip_file_get_error(file.get()))});
    }
    if (got == 0) return content;
    auto count = static_cast<std::uint64_t>(got);
    impl_->inflated += count;
    if (content.size() + count > impl_->limits.entry_bytes) {
      return std::unexpected(ZipEntryError{ZipEntryError::Kind::read_failed,
                                           "entry inflates to more than " + std::to_string(impl_->limits.entry_bytes) +
                                               " bytes"});
    }
    if (impl_->inflated > impl_->limits.archive_bytes) {
      return std::unexpected(ZipEntryError{ZipEntryError::Kind::read_failed,
                                           "archive inflates to more than " +
                                               std::to_string(impl_->limits.archive_bytes) + " bytes"});
    }
    // Growth is doubled as usual but never past the entry limit, so a bomb stops at the limit
    // instead of at the next power of two above it.
    std::size_t needed = content.size() + static_cast<std::size_t>(got);
    if (needed > content.capacity()) {
      auto ceiling = static_cast<std::size_t>(impl_->limits.entry_bytes);
      content.reserve(std::max(needed, std::min(2 * content.capacity(), ceiling)));
    }
    content.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace qw::convert
