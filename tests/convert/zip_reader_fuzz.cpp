// Opens arbitrary bytes as a ZIP archive under small limits and reads every entry it lists. Every
// listed name must be found, also in capitals when letter case is ignored; no entry may inflate
// past the entry limit nor all of them past the archive limit, and a failed read says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/package/zip_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qw::convert;
  const ZipLimits limits{.entry_bytes = 64 << 10, .archive_bytes = 256 << 10};
  auto archive = ZipReader::open(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!archive) {
    check(!archive.error().empty());
    return 0;
  }
  std::uint64_t total = 0;
  for (const std::string& name : archive->entry_names()) {
    check(archive->contains(name));
    check(archive->name_ignoring_case(name) == name);
    // The name in capitals finds an entry of that name in some letter case.
    std::string upper = name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    auto found = archive->name_ignoring_case(upper);
    check(found && archive->contains(*found));
    auto entry = archive->read_entry(name);
    if (!entry) {
      check(!entry.error().text.empty() || entry.error().kind == ZipEntryError::Kind::missing);
      continue;
    }
    check(entry->size() <= limits.entry_bytes);
    total += entry->size();
    check(total <= limits.archive_bytes);
  }
  constexpr std::string_view kAbsent = "no such entry/";
  if (!archive->contains(kAbsent)) {
    auto absent = archive->read_entry(kAbsent);
    check(!absent && absent.error().kind == ZipEntryError::Kind::missing);
  }
  return 0;
}
