#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "error/api_error.h"
#include "util/pieced_text.h"

namespace qw::transfer {

// The data of one file entry deflated apart from any writer (raw Deflate, level 6), with the CRC-32
// and count of its bytes. Made by a Deflater on any thread; a ZipWriter stores it as it is.
struct DeflatedFile {
  util::PiecedText data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Deflates the bytes of one file as they arrive. Not thread-safe: one per thread.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::expected<void, error::ApiError> write(std::string_view bytes);
  // The file written so far; the deflater then starts the next one. Every failure of the
  // compressor is internal_error_from_zip.
  std::expected<DeflatedFile, error::ApiError> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A ZIP file written into memory entry by entry. Every entry is stamped 1980-01-01 00:00:00 (DOS
// date 33, time 0), whatever the clock says; names are UTF-8; no permission bits are written. Past
// 65,535 entries or 4 GiB of file the central directory moves to its ZIP64 form. Not thread-safe.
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

  // A file entry holding `data`, deflated here.
  std::expected<FileRef, error::ApiError> add_file(std::string_view name, std::string_view data);
  // A file entry holding what `file` was deflated from.
  std::expected<FileRef, error::ApiError> add_deflated(std::string_view name, DeflatedFile file);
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
