/*
 * Opens an OLE2 compound file held in memory and reads whole streams that lie directly in its root
 * storage. Opening parses in a fixed order because each step needs the one before: the header
 * gives the sector size, header and DIFAT give the FAT, the FAT leads to the directory, and the
 * root entry leads to the mini stream. The results sit in one Impl that later lookups only read.
 * Reading a stream finds its directory entry, then follows its chain through the FAT or, for a
 * short stream, the mini FAT.
 */
#include "convert/package/compound_file.h"

#include <utility>

#include "convert/package/byte_cursor.h"

namespace qw::convert {

namespace {

constexpr std::string_view kSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDirectoryEntryBytes = 128;
// Larger values in a sector table are markers such as end of chain or free, not sector numbers.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

enum class EntryType : std::uint8_t { unused = 0, storage = 1, stream = 2, root = 5 };

// One 128-byte directory record. The left, right and child links are indices into the directory
// vector, and kNoStream lies past its end, which is how the tree walk recognises a missing link.
// The start is a sector number in the FAT or the mini FAT, depending on the entry's size.
struct DirectoryEntry {
  std::string name;  // UTF-8
  EntryType type = EntryType::unused;
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

std::unexpected<std::string> failure(std::string text) { return std::unexpected("compound file: " + std::move(text)); }

// Folds only a to z; bytes of non-ASCII UTF-8 characters must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool has_compound_file_signature(std::string_view bytes) { return bytes.starts_with(kSignature); }

// The parsed state of one container. The bytes are a view of the caller's buffer, while the
// tables, the directory and the mini stream are owned copies. The sizes above are placeholders
// until the header has been read.
struct CompoundFile::Impl {
  std::string_view bytes;
  std::size_t sector_size = 512;
  std::size_t mini_sector_size = 64;
  std::uint32_t mini_cutoff = 4096;
  std::size_t sector_count = 0;  // sectors present in the file after the header
  // Entry n holds the number of the sector that follows sector n in its chain, or a marker. The
  // mini FAT does the same for mini sectors.
  std::vector<std::uint32_t> fat;
  std::vector<std::uint32_t> mini_fat;
  std::vector<DirectoryEntry> directory;
  std::string mini_stream;
  std::vector<std::uint32_t> root_streams;  // directory indices of the root's streams, in tree order

  // The header takes up the first sector-sized block, so sector 0 starts at sector_size. The index
  // must be below sector_count, since substr throws when the start lies past the end; the last
  // sector may come back short.
  std::string_view sector(std::uint32_t index) const {
    return bytes.substr(sector_size * (std::size_t{index} + 1), sector_size);
  }

  // The sectors of a chain in order; fails on a cycle, a sector outside the file or a free one.
  std::expected<std::vector<std::uint32_t>, std::string> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                                               std::size_t limit) const {
    std::vector<std::uint32_t> sectors;
    // Sized by the sectors really present, and since no sector is taken twice, the result can
    // never be longer than limit.
    std::vector<bool> visited(limit, false);
    std::uint32_t current = start;
    while (current != kEndOfChain) {
      // Both bounds are needed: limit guards the data area, and the table size guards the lookup
      // of the next sector, as a table may cover fewer sectors than the area has.
      if (current > kMaxRegularSector || current >= limit || current >= table.size()) {
        return failure("sector chain leaves the file at sector " + std::to_string(current));
      }
      if (visited[current]) return failure("sector chain loops at sector " + std::to_string(current));
      visited[current] = true;
      sectors.push_back(current);
      current = table[current];
    }
    return sectors;
  }

  // `size` bytes from a chain of `unit`-byte sectors of `area` (the file after its header, or the
  // mini stream); the chain must hold them all.
  std::expected<std::string, std::string> read_chain(std::uint32_t start, std::uint64_t size,
                                                     const std::vector<std::uint32_t>& table, std::string_view area,
                                                     std::size_t unit) const {
    // The count rounds up so that a partial last sector can be reached: an area of 1000 bytes with
    // 512-byte units has 2 sectors.
    auto sectors = chain(start, table, (area.size() + unit - 1) / unit);
    if (!sectors) return std::unexpected(sectors.error());
    // This must come before the reserve below, so that a huge declared size fails here instead of
    // asking for that much memory.
    if (size > std::uint64_t{sectors->size()} * unit) return failure("stream is longer than its sector chain");
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    for (std::uint32_t s : *sectors) {
      // A chain may be longer than the stream needs; the sectors left over are ignored.
      if (out.size() >= size) break;
      std::string_view data = area.substr(std::size_t{s} * unit, unit);
      out.append(data.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), size - out.size()))));
    }
    return out;
  }

  // For streams in regular sectors. The area begins after the header block, so sector s lies at s
  // * sector_size in it, and the min keeps substr from throwing on a file shorter than one sector.
  std::expected<std::string, std::string> read_chain(std::uint32_t start, std::uint64_t size) const {
    return read_chain(start, size, fat, bytes.substr(std::min(bytes.size(), sector_size)), sector_size);
  }

  // For streams in the mini stream, which must have been loaded before this is called.
  std::expected<std::string, std::string> read_mini_chain(std::uint32_t start, std::uint64_t size) const {
    return read_chain(start, size, mini_fat, mini_stream, mini_sector_size);
  }

  std::expected<void, std::string> read_header_and_fat();
  std::expected<void, std::string> read_directory(std::uint32_t first_sector);
  void collect_root_streams();
};

// Fills the whole Impl, not just the header fields and the FAT: it also loads the directory, the
// mini FAT, the mini stream and the list of root streams. On failure the Impl is left half filled
// and must be dropped.
std::expected<void, std::string> CompoundFile::Impl::read_header_and_fat() {
  if (bytes.size() < kHeaderBytes || !has_compound_file_signature(bytes)) return failure("no compound file signature");
  // The cursor covers exactly 512 bytes and the fields read from it add up to no more than that,
  // so the unchecked dereferences below always have a value.
  ByteCursor header(bytes.substr(0, kHeaderBytes));
  header.skip(26);  // signature, class id, minor version
  std::uint16_t major = *header.u16();
  std::uint16_t byte_order = *header.u16();
  std::uint16_t sector_shift = *header.u16();
  std::uint16_t mini_shift = *header.u16();
  if (byte_order != 0xFFFE) return failure("unknown byte order");
  // A shift of 9 means 512-byte sectors and a shift of 12 means 4096-byte ones. Accepting just
  // these pairs also keeps the shift below in range.
  if (!((major == 3 && sector_shift == 9) || (major == 4 && sector_shift == 12))) {
    return failure("unsupported version " + std::to_string(major) + " with sector shift " + std::to_string(sector_shift));
  }
  if (mini_shift != 6) return failure("unsupported mini sector shift " + std::to_string(mini_shift));
  sector_size = std::size_t{1} << sector_shift;
  header.skip(6 + 4);  // reserved; directory sector count (zero in version 3)
  std::uint32_t fat_sectors = *header.u32();
  std::uint32_t first_directory = *header.u32();
  header.skip(4);  // transaction signature
  mini_cutoff = *header.u32();
  std::uint32_t first_mini_fat = *header.u32();
  std::uint32_t mini_fat_sectors = *header.u32();
  std::uint32_t first_difat = *header.u32();
  std::uint32_t difat_sectors = *header.u32();
  if (bytes.size() < sector_size) return failure("file ends inside its header");
  // With 512-byte sectors a file of 1300 bytes has 788 after the header: one full sector and 276
  // bytes more, so the count becomes 2.
  sector_count = (bytes.size() - sector_size) / sector_size;
  // A trailing partial sector still holds data some writers rely on.
  if ((bytes.size() - sector_size) % sector_size != 0) ++sector_count;

  // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
  std::vector<std::uint32_t> fat_locations;
  // The cursor now stands at offset 76, and 109 entries of 4 bytes end exactly at 512.
  for (std::size_t i = 0; i < kHeaderDifatEntries && fat_locations.size() < fat_sectors; ++i) {
    fat_locations.push_back(*header.u32());
  }
  std::vector<bool> difat_seen(sector_count, false);
  std::uint32_t difat = first_difat;
  for (std::uint32_t n = 0; n < difat_sectors && fat_locations.size() < fat_sectors; ++n) {
    if (difat >= sector_count) return failure("DIFAT chain leaves the file at sector " + std::to_string(difat));
    if (difat_seen[difat]) return failure("DIFAT chain loops at sector " + std::to_string(difat));
    difat_seen[difat] = true;
    ByteCursor entries(sector(difat));
    // The last entry of a DIFAT sector links to the next one, which leaves 127 locations in a
    // 512-byte sector.
    std::size_t per_sector = sector_size / 4 - 1;
    for (std::size_t i = 0; i < per_sector && fat_locations.size() < fat_sectors; ++i) {
      auto location = entries.u32();
      if (!location) return failure("DIFAT sector is cut short");
      fat_locations.push_back(*location);
    }
    // If the loop above stopped early because all locations were found, this value is no link, but
    // the outer loop ends then too and it is never followed.
    auto next = entries.u32();
    difat = next.value_or(kEndOfChain);
  }
  if (fat_locations.size() < fat_sectors) return failure("FAT lists fewer sectors than the header counts");
  if (fat_sectors > sector_count) return failure("FAT is larger than the file");
  std::vector<bool> fat_seen(sector_count, false);
  // Order matters here: the entries are appended one sector after another, and an entry's position
  // in the result is the sector number it describes. Refusing repeated sectors bounds the FAT by
  // the file's size.
  for (std::uint32_t location : fat_locations) {
    if (location >= sector_count) return failure("FAT sector " + std::to_string(location) + " lies outside the file");
    if (fat_seen[location]) return failure("FAT sector " + std::to_string(location) + " is listed twice");
    fat_seen[location] = true;
    ByteCursor entries(sector(location));
    while (auto entry = entries.u32()) fat.push_back(*entry);
  }

  auto directory_read = read_directory(first_directory);
  if (!directory_read) return directory_read;

  // The mini stream lives in the root entry's chain; the mini FAT in its own chain.
  if (directory.empty() || directory[0].type != EntryType::root) return failure("directory has no root entry");
  if (mini_fat_sectors > 0 && first_mini_fat != kEndOfChain) {
    auto mini_fat_chain = chain(first_mini_fat, fat, sector_count);
    if (!mini_fat_chain) return std::unexpected(mini_fat_chain.error());
    for (std::uint32_t s : *mini_fat_chain) {
      ByteCursor entries(sector(s));
      while (auto entry = entries.u32()) mini_fat.push_back(*entry);
    }
  }
  // The mini stream is itself stored in regular sectors, so it is read through the FAT whatever
  // its size.
  if (directory[0].start != kEndOfChain && directory[0].size > 0) {
    auto mini = read_chain(directory[0].start, directory[0].size);
    if (!mini) return std::unexpected(mini.error());
    mini_stream = std::move(*mini);
  }
  collect_root_streams();
  return {};
}

// Loads every record of the directory chain, 4 per 512-byte sector or 32 per 4096-byte one. The
// FAT must be complete by now.
std::expected<void, std::string> CompoundFile::Impl::read_directory(std::uint32_t first_sector) {
  auto sectors = chain(first_sector, fat, sector_count);
  if (!sectors) return std::unexpected(sectors.error());
  for (std::uint32_t s : *sectors) {
    std::string_view data = sector(s);
    for (std::size_t offset = 0; offset + kDirectoryEntryBytes <= data.size(); offset += kDirectoryEntryBytes) {
      // The fields and skips below add up to exactly 128 bytes, so no read in this record can
      // fail.
      ByteCursor entry(data.substr(offset, kDirectoryEntryBytes));
      std::string_view name_bytes = *entry.bytes(64);
      std::uint16_t name_length = *entry.u16();
      DirectoryEntry e;
      // The length counts bytes with the terminating zero unit.
      std::size_t units = name_length >= 2 ? std::min<std::size_t>(name_length / 2 - 1, 31) : 0;
      e.name = utf16le_to_utf8(name_bytes.substr(0, units * 2));
      e.type = static_cast<EntryType>(*entry.u8());
      entry.skip(1);  // red-black colour
      e.left = *entry.u32();
      e.right = *entry.u32();
      e.child = *entry.u32();
      entry.skip(16 + 4 + 16);  // class id, state bits, times
      e.start = *entry.u32();
      std::uint32_t size_low = *entry.u32();
      std::uint32_t size_high = *entry.u32();
      // Version 3 files may leave garbage in the high half.
      e.size = sector_size == 512 ? size_low : (std::uint64_t{size_high} << 32 | size_low);
      // Unused records are kept as well, because the tree links count them; leaving one out would
      // shift every later index.
      directory.push_back(std::move(e));
    }
  }
  return {};
}

void CompoundFile::Impl::collect_root_streams() {
  // An in-order walk of the root's sibling tree, iterative and visiting each entry once, so a
  // tree whose links form a cycle ends.
  std::vector<bool> visited(directory.size(), false);
  std::vector<std::uint32_t> pending;
  // The root's child is the top of the tree of entries directly inside the root. The child links
  // of other storages are not followed, so streams nested in them are not listed.
  std::uint32_t current = directory[0].child;
  while (current < directory.size() || !pending.empty()) {
    while (current < directory.size() && !visited[current]) {
      visited[current] = true;
      pending.push_back(current);
      current = directory[current].left;
    }
    // Reached when a link leads back to a visited entry and nothing is pending; without the break
    // the outer condition would stay true for ever.
    if (pending.empty()) break;
    std::uint32_t index = pending.back();
    pending.pop_back();
    if (directory[index].type == EntryType::stream) root_streams.push_back(index);
    current = directory[index].right;
  }
}

// These members are defined here because destroying a unique_ptr to Impl needs the complete type,
// which the header only declares.
CompoundFile::CompoundFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompoundFile::CompoundFile(CompoundFile&&) noexcept = default;
CompoundFile& CompoundFile::operator=(CompoundFile&&) noexcept = default;
CompoundFile::~CompoundFile() = default;

std::expected<CompoundFile, std::string> CompoundFile::open(std::string_view bytes) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  auto read = impl->read_header_and_fat();
  if (!read) return std::unexpected(read.error());
  return CompoundFile(std::move(impl));
}

std::vector<std::string> CompoundFile::stream_names() const {
  std::vector<std::string> names;
  for (std::uint32_t index : impl_->root_streams) names.push_back(impl_->directory[index].name);
  return names;
}

bool CompoundFile::contains(std::string_view name) const {
  for (std::uint32_t index : impl_->root_streams) {
    if (equal_ignoring_ascii_case(impl_->directory[index].name, name)) return true;
  }
  return false;
}

// Takes the first entry that matches in tree order. The cutoff picks the storage: with a cutoff of
// 4096, a stream of 4095 bytes comes from 64 mini sectors of 64 bytes, while one of 4096 bytes
// comes from regular sectors.
std::expected<std::string, std::string> CompoundFile::read_stream(std::string_view name) const {
  for (std::uint32_t index : impl_->root_streams) {
    const DirectoryEntry& entry = impl_->directory[index];
    if (!equal_ignoring_ascii_case(entry.name, name)) continue;
    if (entry.size < impl_->mini_cutoff) return impl_->read_mini_chain(entry.start, entry.size);
    return impl_->read_chain(entry.start, entry.size);
  }
  return failure("no stream named " + std::string(name));
}

}  // namespace qw::convert
