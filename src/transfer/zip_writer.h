#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "error/api_error.h"

namespace qw::transfer {

// A ZIP file built in memory. Every entry is stamped 1980-01-01 00:00:00 (DOS date 33, time 0),
// whatever the clock says, and every file is deflated at level 6. Not thread-safe.
class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A file entry holding `data`. The bytes are not copied: they are compressed by finish().
  // REQUIRES: `data` outlives finish().
  std::expected<void, error::ApiError> add_file(std::string_view name, std::string_view data);
  // A folder entry; `name` ends with "/".
  std::expected<void, error::ApiError> add_folder(std::string_view name);
  // Writes the entries and the central directory and gives the whole file. The writer takes no
  // entries afterwards. Every failure of the ZIP library is internal_error_from_zip.
  std::expected<std::string, error::ApiError> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::transfer
