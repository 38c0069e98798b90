#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "error/api_error.h"
#include "util/pieced_text.h"

namespace qw::transfer {

// A ZIP file written into memory entry by entry, each file deflated (raw Deflate, level 6) as its
// bytes arrive, so the writer holds nothing but the file itself. Every entry is stamped
// 1980-01-01 00:00:00 (DOS date 33, time 0), whatever the clock says; names are UTF-8; no
// permission bits are written. Past 65,535 entries or 4 GiB of file the central directory moves to
// its ZIP64 form. Not thread-safe.
class ZipWriter {
 public:
  // An earlier file entry, to be stored again under another name.
  struct FileRef {
    std::size_t index;
  };

  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A file entry holding `data`.
  std::expected<FileRef, error::ApiError> add_file(std::string_view name, std::string_view data);

  // A file entry whose bytes arrive in pieces: begin_file, any number of write, end_file.
  // REQUIRES: no other entry is added in between.
  std::expected<void, error::ApiError> begin_file(std::string_view name);
  std::expected<void, error::ApiError> write(std::string_view bytes);
  std::expected<FileRef, error::ApiError> end_file();

  // A file entry with the bytes of `earlier`, whose stored data is copied instead of deflated again.
  std::expected<void, error::ApiError> add_copy(std::string_view name, FileRef earlier);

  // A folder entry; `name` ends with "/".
  std::expected<void, error::ApiError> add_folder(std::string_view name);

  // Writes the central directory and gives the whole file. The writer takes no entries afterwards.
  // Every failure of the writer is internal_error_from_zip.
  std::expected<util::PiecedText, error::ApiError> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::transfer
