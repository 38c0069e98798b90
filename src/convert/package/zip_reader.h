#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// Ceilings on the bytes inflated from one archive. Deflate reaches about 1000:1, so a small
// upload could otherwise demand gigabytes; the sizes an archive declares are never trusted, the
// bytes are counted while they are inflated.
struct ZipLimits {
  std::uint64_t entry_bytes = std::uint64_t{256} << 20;  // per entry
  std::uint64_t archive_bytes = std::uint64_t{512} << 20;  // all entries read from one archive
};

// Why an entry could not be read whole.
struct ZipEntryError {
  enum class Kind {
    missing,     // no entry of that name, or one that cannot be opened as an entry
    read_failed  // inflating failed (corrupt data, wrong checksum) or passed a limit
  };
  Kind kind;
  std::string text;  // the archive library's message, or the limit that was passed
};

// A read-only ZIP archive over bytes held by the caller. Not thread-safe: one reader per thread.
class ZipReader {
 public:
  // Opens the archive, or gives the archive library's error text.
  // REQUIRES: `bytes` outlives the reader.
  static std::expected<ZipReader, std::string> open(std::string_view bytes, ZipLimits limits = {});

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The names of the entries in central-directory order. In an archive whose writer separated
  // folders with "\\", those names read with "/" instead, and are found by them.
  std::vector<std::string> entry_names() const;
  bool contains(std::string_view name) const;

  // The name of the entry that `name` matches when ASCII letters compare without regard to case
  // (entry "xl/SharedStrings.xml" for "xl/sharedStrings.xml"), as `read_entry` takes it: `name`
  // itself when an entry has exactly that name, else the first such entry in central-directory
  // order; none when no entry matches.
  std::optional<std::string> name_ignoring_case(std::string_view name) const;

  // The whole inflated content of the entry named exactly `name`. Bytes read count against the
  // archive's limit also when the read fails.
  std::expected<std::string, ZipEntryError> read_entry(std::string_view name);

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::convert
