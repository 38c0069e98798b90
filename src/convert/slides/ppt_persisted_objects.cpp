#include "convert/slides/ppt_persisted_objects.h"

#include <set>

#include "convert/package/byte_cursor.h"
#include "convert/slides/ppt_records.h"

namespace qw::convert {

namespace {

constexpr std::size_t kUserEditFieldsSize = 20;

// Calls `visit(persist_id, offset)` for each entry of a PersistDirectoryAtom's body: runs of a
// first id (20 bits) and a count (12 bits) followed by that many offsets.
template <class Visit>
void for_each_persist_entry(std::string_view directory, Visit&& visit) {
  ByteCursor cursor(directory);
  while (cursor.remaining() >= 4) {
    std::uint32_t run = *cursor.u32();
    std::uint32_t first_id = run & 0x000FFFFF;
    std::uint32_t count = run >> 20;
    for (std::uint32_t index = 0; index < count; ++index) {
      auto offset = cursor.u32();
      if (!offset) return;
      visit(first_id + index, *offset);
    }
  }
}

bool is_record(std::string_view stream, std::optional<std::uint32_t> offset, std::uint16_t type) {
  if (!offset) return false;
  auto record = ppt_record_at(stream, *offset);
  return record && record->type == type;
}

std::optional<std::uint32_t> offset_of(const PptPersistedObjects& objects, std::uint32_t persist_id) {
  auto found = objects.offsets.find(persist_id);
  if (found == objects.offsets.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::expected<PptPersistedObjects, std::string> follow_ppt_edit_chain(std::string_view stream,
                                                                        std::uint32_t edit_offset) {
  PptPersistedObjects objects;
  std::set<std::uint32_t> visited;
  std::uint32_t document_id = 0;
  bool newest = true;
  while (edit_offset != 0 || newest) {
    if (!visited.insert(edit_offset).second) break;
    auto edit = ppt_record_at(stream, edit_offset);
    if (!edit || edit->type != ppt_record::kUserEditAtom || edit->length < kUserEditFieldsSize) {
      return std::unexpected("no user edit at " + std::to_string(edit_offset));
    }
    const char* fields = stream.data() + edit->body();
    std::uint32_t previous = load_u32(fields + 8);
    auto directory = ppt_record_at(stream, load_u32(fields + 12));
    if (newest) document_id = load_u32(fields + 16);
    if (!directory || directory->type != ppt_record::kPersistDirectoryAtom) {
      return std::unexpected(std::string("no persist directory"));
    }
    // An older edit never replaces a newer entry.
    for_each_persist_entry(directory->body_in(stream),
                           [&](std::uint32_t id, std::uint32_t offset) { objects.offsets.emplace(id, offset); });
    newest = false;
    edit_offset = previous;
  }
  auto document = offset_of(objects, document_id);
  if (!is_record(stream, document, ppt_record::kDocument)) return std::unexpected(std::string("no document record"));
  objects.document = *document;
  return objects;
}

PptPersistedObjects scan_ppt_persisted_objects(std::string_view stream) {
  PptPersistedObjects objects;
  std::map<std::uint32_t, std::uint32_t> persist_ids;  // every offset any directory names → its id
  std::vector<std::size_t> slide_containers;
  for_each_ppt_record(stream, 0, stream.size(), [&](const PptRecord& record) {
    if (record.type == ppt_record::kPersistDirectoryAtom) {
      for_each_persist_entry(record.body_in(stream), [&](std::uint32_t id, std::uint32_t offset) {
        objects.offsets.insert_or_assign(id, offset);
        persist_ids.insert_or_assign(offset, id);
      });
    } else if (record.type == ppt_record::kDocument) {
      objects.document = record.offset;
    } else if (record.type == ppt_record::kSlide) {
      slide_containers.push_back(record.offset);
    }
  });
  // A slide no directory names is a slide of its own; one saved again replaces its older version.
  std::map<std::uint32_t, std::size_t> place_of_id;
  for (std::size_t offset : slide_containers) {
    auto id = persist_ids.find(static_cast<std::uint32_t>(offset));
    if (id == persist_ids.end()) {
      objects.slides.push_back(offset);
      continue;
    }
    auto [place, first] = place_of_id.emplace(id->second, objects.slides.size());
    if (first) {
      objects.slides.push_back(offset);
    } else {
      objects.slides[place->second] = offset;
    }
  }
  return objects;
}

}  // namespace qw::convert
