/*
 * Builds a ZIP archive in memory with libzip: the entries are added to an archive opened on a
 * buffer source, zip_close writes the compressed or stored data into that buffer, and the finished
 * bytes are then read back into a string.
 */
#include "support/zip_writer.h"

#include <zip.h>

#include <stdexcept>

namespace qw::test {

std::string zip_entries(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("cannot create a ZIP buffer");
  // Opening the archive hands it one reference to the buffer, which zip_close drops. This extra
  // reference keeps the buffer alive for reading the bytes back after the close, and
  // zip_source_free below releases it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open a ZIP buffer");
  for (const auto& [name, data] : entries) {
    // zip_source_buffer does not copy: the entries outlive zip_close below.
    zip_source_t* entry = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), entry, ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("cannot add a ZIP entry");
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 315532800, 0);  // 1980-01-01
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write a ZIP archive");
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

}  // namespace qw::test
