#include "transfer/zip_writer.h"

#include <zip.h>

#include <cstdio>
#include <string>

namespace qw::transfer {

namespace {

constexpr zip_uint16_t kDosDate = 33;  // 1980-01-01: day 1, month 1, year 0 of the DOS epoch
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDeflateLevel = 6;

}  // namespace

struct ZipWriter::Impl {
  zip_source_t* buffer = nullptr;  // kept past zip_close to read the written file back
  zip_t* archive = nullptr;
  std::string failure;

  ~Impl() {
    if (archive) zip_discard(archive);
    if (buffer) zip_source_free(buffer);
  }

  error::ApiError fail(std::string_view what) {
    std::string cause(what);
    if (archive) cause += std::string(": ") + zip_strerror(archive);
    return error::internal_error_from_zip(failure.empty() ? cause : failure);
  }

  std::expected<void, error::ApiError> stamp(zip_int64_t index) {
    if (zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0) != 0) {
      return std::unexpected(fail("zip entry date"));
    }
    return {};
  }
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {
  zip_error_t error;
  zip_error_init(&error);
  impl_->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (impl_->buffer) {
    impl_->archive = zip_open_from_source(impl_->buffer, ZIP_TRUNCATE, &error);
    if (impl_->archive) {
      zip_source_keep(impl_->buffer);
    } else {
      impl_->failure = std::string("zip open: ") + zip_error_strerror(&error);
    }
  } else {
    impl_->failure = std::string("zip buffer: ") + zip_error_strerror(&error);
  }
  zip_error_fini(&error);
}

ZipWriter::~ZipWriter() = default;

std::expected<void, error::ApiError> ZipWriter::add_file(std::string_view name, std::string_view data) {
  if (!impl_->archive) return std::unexpected(impl_->fail("zip writer"));
  zip_source_t* source = zip_source_buffer(impl_->archive, data.data(), data.size(), 0);
  if (!source) return std::unexpected(impl_->fail("zip entry source"));
  zip_int64_t index = zip_file_add(impl_->archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return std::unexpected(impl_->fail("zip entry"));
  }
  if (zip_set_file_compression(impl_->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
    return std::unexpected(impl_->fail("zip entry compression"));
  }
  return impl_->stamp(index);
}

std::expected<void, error::ApiError> ZipWriter::add_folder(std::string_view name) {
  if (!impl_->archive) return std::unexpected(impl_->fail("zip writer"));
  zip_int64_t index = zip_dir_add(impl_->archive, std::string(name).c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return std::unexpected(impl_->fail("zip folder"));
  return impl_->stamp(index);
}

std::expected<std::string, error::ApiError> ZipWriter::finish() {
  if (!impl_->archive) return std::unexpected(impl_->fail("zip writer"));
  if (zip_close(impl_->archive) != 0) return std::unexpected(impl_->fail("zip finish"));
  impl_->archive = nullptr;
  zip_source_t* buffer = impl_->buffer;
  if (zip_source_open(buffer) != 0) return std::unexpected(impl_->fail("zip read back"));
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    zip_int64_t read = zip_source_read(buffer, chunk, sizeof chunk);
    if (read < 0) {
      zip_source_close(buffer);
      return std::unexpected(impl_->fail("zip read back"));
    }
    if (read == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(read));
  }
  zip_source_close(buffer);
  return bytes;
}

}  // namespace qw::transfer
