/*
 * Builds a ZIP in memory from entries whose sizes and CRC are known before their headers are
 * written. A Deflater turns plain bytes into a DeflatedFile; the ZipWriter appends a local header
 * and that data, and remembers an Entry for each. The current file size serves as the offset of
 * the next header. finish() replays the remembered entries as the central directory and closes the
 * writer.
 */
#include "transfer/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <string>
#include <vector>

namespace qw::transfer {

namespace {

constexpr std::uint16_t kDosDate = 33;  // 1980-01-01: day 1, month 1, year 0 of the DOS epoch
constexpr std::uint16_t kDosTime = 0;
constexpr int kDeflateLevel = 6;
constexpr int kDeflateWindowBits = -MAX_WBITS;  // raw Deflate, as ZIP stores it
constexpr int kDeflateMemoryLevel = MAX_MEM_LEVEL;  // 9, as the files exported so far were written

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kVersionStored = 10;    // 1.0: plain entries and folders
constexpr std::uint16_t kVersionDeflated = 20;  // 2.0: Deflate
constexpr std::uint16_t kVersionZip64 = 45;     // 4.5: ZIP64 fields
constexpr std::uint16_t kMadeByMsDos = 20;      // host 0 (MS-DOS attributes), version 2.0
// Bit 11 of the flags tells readers that the name is UTF-8. It is set only for names with bytes
// beyond ASCII.
constexpr std::uint16_t kFlagUtf8Name = 1 << 11;
constexpr std::uint32_t kMsDosDirectory = 0x10;

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// The fixed part that write_local_header puts before the name: 4 for the signature, 10 for five
// short fields, 12 for CRC and sizes, 4 for two lengths. Entry::data_offset relies on the two
// agreeing.
constexpr std::size_t kLocalHeaderBytes = 30;

// A field with all bits set means that the real value stands in a ZIP64 field. The maximum itself
// therefore cannot be stored as a plain value, and limits are tested with >=.
constexpr std::uint64_t kMax16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Little-endian fields appended to a header.
class Fields {
 public:
  Fields& u16(std::uint64_t value) { return put(value, 2); }
  Fields& u32(std::uint64_t value) { return put(value, 4); }
  Fields& u64(std::uint64_t value) { return put(value, 8); }
  Fields& bytes(std::string_view value) {
    text_ += value;
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  // Lowest byte first: 0x04034b50 comes out as 50 4b 03 04. Bits above the width are dropped, so a
  // value that may be too large has to be checked or clamped by the caller.
  Fields& put(std::uint64_t value, int width) {
    for (int byte_idx = 0; byte_idx < width; ++byte_idx) text_.push_back(static_cast<char>(value >> (8 * byte_idx)));
    return *this;
  }
  std::string text_;
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What the central directory must repeat about an entry already written. A folder keeps its CRC
// and sizes at zero.
struct Entry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t header_offset = 0;
  bool folder = false;

  std::uint16_t method() const { return folder ? kMethodStored : kMethodDeflated; }
  std::uint16_t flags() const { return is_ascii(name) ? 0 : kFlagUtf8Name; }
  // Depends on header_offset, which must be set before any header of the entry is written.
  std::uint16_t version_needed() const {
    if (header_offset >= kMax32) return kVersionZip64;
    return folder ? kVersionStored : kVersionDeflated;
  }
  // Holds because local headers are written with an extra field of length zero, so the data
  // follows the name directly.
  std::uint64_t data_offset() const { return header_offset + kLocalHeaderBytes + name.size(); }
};

// Deflated data this small is copied into the file rather than kept as a piece of its own, so a
// zip of many small entries is still sent in large pieces.
constexpr std::uint64_t kCopiedDataBytes = 64 * 1024;

std::unexpected<error::ApiError> fail(std::string_view what) { return std::unexpected(error::internal_error_from_zip(what)); }

}  // namespace

// One zlib stream serves file after file, while `file` gathers the output, CRC and length of the
// current one. `ready` is false when zlib could not be set up or reset, and then no further work
// is accepted.
struct Deflater::Impl {
  z_stream stream{};
  bool ready = false;
  DeflatedFile file;

  Impl() { ready = deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, kDeflateWindowBits, kDeflateMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Impl() {
    if (ready) deflateEnd(&stream);
  }

  // Runs the compressor over its pending input, appending what it gives to the file's data.
  std::expected<void, error::ApiError> run(int flush) {
    char out[1 << 16];
    for (;;) {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      const int status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) return fail("zip entry compression");
      file.data.append(std::string_view(out, sizeof out - stream.avail_out));
      // Finishing goes on until zlib reports the end of the stream. Otherwise the input must be
      // used up and the buffer not full, since a full buffer may mean more output is waiting. If
      // the output had filled it exactly, the next call makes no progress and returns Z_BUF_ERROR,
      // which is harmless and ends the loop.
      if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0) return {};
    }
  }
};

Deflater::Deflater() : impl_(std::make_unique<Impl>()) {}

Deflater::~Deflater() = default;

std::expected<void, error::ApiError> Deflater::write(std::string_view bytes) {
  if (!impl_->ready) return fail("zip entry compression");
  impl_->file.size += bytes.size();
  // zlib counts in 32 bits: large writes go in steps.
  while (!bytes.empty()) {
    const std::size_t step = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    // The CRC covers the plain bytes, not the deflated ones, and carries on from the previous
    // step.
    impl_->file.crc = static_cast<std::uint32_t>(crc32(impl_->file.crc, data, static_cast<uInt>(step)));
    impl_->stream.next_in = const_cast<Bytef*>(data);
    impl_->stream.avail_in = static_cast<uInt>(step);
    if (auto ran = impl_->run(Z_NO_FLUSH); !ran) return ran;
    bytes.remove_prefix(step);
  }
  return {};
}

std::expected<DeflatedFile, error::ApiError> Deflater::finish() {
  if (!impl_->ready) return fail("zip entry compression");
  impl_->stream.next_in = nullptr;
  impl_->stream.avail_in = 0;
  if (auto ran = impl_->run(Z_FINISH); !ran) return std::unexpected(std::move(ran.error()));
  // A reset keeps the compression settings and allows the next file. If it fails, the finished
  // file is still given and only later calls are refused.
  if (deflateReset(&impl_->stream) != Z_OK) impl_->ready = false;
  return std::exchange(impl_->file, DeflatedFile{});
}

struct ZipWriter::Impl {
  util::PiecedText file;
  std::vector<Entry> entries;
  bool finished = false;

  std::expected<void, error::ApiError> writable() const {
    if (finished) return fail("zip writer already finished");
    return {};
  }

  // CRC and sizes are final here, so no data descriptor has to follow the data.
  void write_local_header(const Entry& entry) {
    Fields header;
    header.u32(kLocalSignature).u16(entry.version_needed()).u16(entry.flags()).u16(entry.method());
    header.u16(kDosTime).u16(kDosDate).u32(entry.crc).u32(entry.compressed_size).u32(entry.size);
    header.u16(entry.name.size()).u16(0).bytes(entry.name);
    file.append(header.text());
  }

  // Must run after the last entry, since the directory's offset is the file size at this point and
  // its size is measured from there.
  void write_central_directory() {
    const std::uint64_t directory_offset = file.size();
    for (const Entry& entry : entries) {
      const bool far = entry.header_offset >= kMax32;
      Fields extra;
      // The extra field takes 12 bytes: id, length 8 and the 64-bit offset. The 32-bit offset
      // below is then all ones, which sends readers here.
      if (far) extra.u16(kZip64ExtraId).u16(8).u64(entry.header_offset);
      Fields header;
      header.u32(kCentralSignature).u16(kMadeByMsDos).u16(entry.version_needed()).u16(entry.flags()).u16(entry.method());
      header.u16(kDosTime).u16(kDosDate).u32(entry.crc).u32(entry.compressed_size).u32(entry.size);
      header.u16(entry.name.size()).u16(extra.text().size()).u16(0).u16(0).u16(0);
      header.u32(entry.folder ? kMsDosDirectory : 0).u32(far ? kMax32 : entry.header_offset);
      header.bytes(entry.name).bytes(extra.text());
      file.append(header.text());
    }
    const std::uint64_t directory_size = file.size() - directory_offset;
    const std::uint64_t count = entries.size();
    // Any one of the three values reaching its limit is enough. 65,535 entries already need ZIP64,
    // because that number is the marker itself.
    const bool zip64 = count >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
    Fields end;
    if (zip64) {
      const std::uint64_t zip64_end_offset = file.size();
      // 44 is the length of the record after this size field: two shorts, two 32-bit disk numbers
      // and four 64-bit values, 4 + 8 + 32.
      end.u32(kZip64EndSignature).u64(44).u16(kMadeByMsDos).u16(kVersionZip64).u32(0).u32(0);
      end.u64(count).u64(count).u64(directory_size).u64(directory_offset);
      // The locator has a fixed size and stands right before the end record, so a reader can step
      // back to it and find the ZIP64 record by its offset.
      end.u32(kZip64LocatorSignature).u32(0).u64(zip64_end_offset).u32(1);
    }
    end.u32(kEndSignature).u16(0).u16(0);
    // The classic end record is written in both cases. With 70,000 entries it says 65,535 and the
    // ZIP64 record holds the true count.
    end.u16(std::min(count, kMax16)).u16(std::min(count, kMax16));
    end.u32(std::min(directory_size, kMax32)).u32(std::min(directory_offset, kMax32)).u16(0);
    file.append(end.text());
  }
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {}

ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter::FileRef, error::ApiError> ZipWriter::add_file(std::string_view name, std::string_view data) {
  Deflater deflater;
  if (auto written = deflater.write(data); !written) return std::unexpected(std::move(written.error()));
  auto file = deflater.finish();
  if (!file) return std::unexpected(std::move(file.error()));
  return add_deflated(name, std::move(*file));
}

std::expected<ZipWriter::FileRef, error::ApiError> ZipWriter::add_deflated(std::string_view name, DeflatedFile file) {
  if (auto ready = impl_->writable(); !ready) return std::unexpected(std::move(ready.error()));
  // Entries of 4 GiB and more would need ZIP64 local headers; no workspace holds such a file.
  if (file.size >= kMax32 || file.data.size() >= kMax32) return fail("zip entry too large");
  Entry entry;
  entry.name = name;
  entry.crc = file.crc;
  entry.size = file.size;
  entry.compressed_size = file.data.size();
  entry.header_offset = impl_->file.size();
  impl_->write_local_header(entry);
  // Small data joins the bytes already in the file; larger data is moved in without being copied.
  if (entry.compressed_size <= kCopiedDataBytes) {
    for (const std::string& piece : std::move(file.data).take_pieces()) impl_->file.append(piece);
  } else {
    impl_->file.append(std::move(file.data));
  }
  impl_->entries.push_back(std::move(entry));
  return FileRef{impl_->entries.size() - 1};
}

std::expected<void, error::ApiError> ZipWriter::add_copy(std::string_view name, FileRef earlier) {
  if (auto ready = impl_->writable(); !ready) return ready;
  // The index counts this writer's entries, so a FileRef must come from the same writer.
  if (earlier.index >= impl_->entries.size() || impl_->entries[earlier.index].folder) return fail("zip entry to copy");
  Entry entry = impl_->entries[earlier.index];
  entry.name = name;
  entry.header_offset = impl_->file.size();
  // The slice needs the source's own offset and name length, as `entry` already has the new ones.
  // The reference must not be used after push_back, which can move the entries.
  const Entry& source = impl_->entries[earlier.index];
  std::string data = impl_->file.slice(source.data_offset(), source.compressed_size);
  impl_->write_local_header(entry);
  impl_->file.append_owned(std::move(data));
  impl_->entries.push_back(std::move(entry));
  return {};
}

std::expected<void, error::ApiError> ZipWriter::add_folder(std::string_view name) {
  if (auto ready = impl_->writable(); !ready) return ready;
  Entry entry;
  entry.name = name;
  entry.folder = true;
  entry.header_offset = impl_->file.size();
  impl_->write_local_header(entry);
  impl_->entries.push_back(std::move(entry));
  return {};
}

std::expected<util::PiecedText, error::ApiError> ZipWriter::finish() {
  if (auto ready = impl_->writable(); !ready) return std::unexpected(std::move(ready.error()));
  impl_->write_central_directory();
  // Refuses every later call, since the file is moved out below and its offsets would no longer
  // hold.
  impl_->finished = true;
  impl_->entries.clear();
  return std::move(impl_->file);
}

}  // namespace qw::transfer
