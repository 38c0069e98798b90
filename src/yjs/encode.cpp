#include <algorithm>

#include "yjs/byte_codec.h"
#include "yjs/content_codec.h"
#include "yjs/doc_impl.h"

namespace qw::yjs::detail {
namespace {

void write_id(ByteWriter& writer, Id id) {
  writer.write_var_uint(id.client);
  writer.write_var_uint(id.clock);
}

void write_item(ByteWriter& writer, const Item& item, std::uint64_t offset) {
  if (item.is_gc()) {
    writer.write_u8(kInfoGc);
    writer.write_var_uint(item.length - offset);
    return;
  }
  OptionalId origin = offset > 0 ? OptionalId(Id{item.id.client, item.id.clock + offset - 1}) : item.origin;
  std::uint8_t info = content_ref(item.content) | (origin ? kInfoOrigin : 0) | (item.right_origin ? kInfoRightOrigin : 0) |
                      (item.parent_sub ? kInfoParentSub : 0);
  writer.write_u8(info);
  if (origin) write_id(writer, *origin);
  if (item.right_origin) write_id(writer, *item.right_origin);
  if (!origin && !item.right_origin) {
    const Type* parent = item.parent;
    if (parent && parent->is_root) {
      writer.write_var_uint(1);
      writer.write_string(parent->root_name);
    } else if (parent && parent->item) {
      writer.write_var_uint(0);
      write_id(writer, parent->item->id);
    } else {
      // Only pending structs still name their parent by id.
      writer.write_var_uint(0);
      write_id(writer, item.parent_id ? *item.parent_id : Id{});
    }
    if (item.parent_sub) {
      if (item.parent_sub.valid_utf8()) {
        writer.write_valid_string(*item.parent_sub);
      } else {
        writer.write_string(*item.parent_sub);
      }
    }
  }
  write_content(writer, item.content, offset);
}

struct Segment {
  const Item* item = nullptr;  // null: a skip of `length`
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

}  // namespace

std::pmr::vector<std::uint8_t> encode_document(const DocImpl& doc, std::pmr::memory_resource* memory) {
  std::vector<std::uint64_t> clients;
  for (const auto& [client, structs] : doc.store.clients()) {
    if (!structs.empty()) clients.push_back(client);
  }
  for (const auto& [client, items] : doc.pending) {
    if (!items.empty() && !doc.store.clients().contains(client)) clients.push_back(client);
  }
  std::sort(clients.begin(), clients.end(), std::greater<>());

  // Room up front for about what the document was loaded from, or else for what a struct of a
  // canvas takes on average, so that the buffer of a large document is not copied while it grows.
  std::size_t struct_count = 0;
  for (const auto& [client, structs] : doc.store.clients()) struct_count += structs.size();
  ByteWriter writer(std::max(struct_count * 24, doc.loaded_bytes + doc.loaded_bytes / 16), memory);
  writer.write_var_uint(clients.size());
  // The delete set is gathered while the store's structs are written: every run of deleted
  // structs. One walk over a large document's structs reads each of them once.
  DeleteSet ds;
  for (std::uint64_t client : clients) {
    static const ItemList kNone;
    auto stored = doc.store.clients().find(client);
    const ItemList& structs = stored == doc.store.clients().end() ? kNone : stored->second;
    std::uint64_t start = structs.empty() ? 0 : structs.front()->id.clock;
    std::uint64_t end = structs.empty() ? 0 : doc.store.state(client);
    // Pending structs follow the store's run, with a skip over each gap, as a merged update has.
    std::vector<Segment> pending;
    if (auto it = doc.pending.find(client); it != doc.pending.end()) {
      bool first = structs.empty();
      for (const auto& item : it->second) {
        std::uint64_t item_end = item->id.clock + item->length;
        if (!first && item_end <= end) continue;
        std::uint64_t offset = 0;
        if (first) {
          start = item->id.clock;
        } else if (item->id.clock < end) {
          offset = end - item->id.clock;
        } else if (item->id.clock > end) {
          pending.push_back({nullptr, 0, item->id.clock - end});
        }
        pending.push_back({item.get(), offset, item->length - offset});
        end = item_end;
        first = false;
      }
    }
    writer.write_var_uint(structs.size() + pending.size());
    writer.write_var_uint(client);
    writer.write_var_uint(start);
    for (std::size_t i = 0; i < structs.size(); ++i) {
      const Item& item = *structs[i];
      write_item(writer, item, 0);
      if (!item.deleted) continue;
      std::uint64_t clock = item.id.clock;
      std::uint64_t length = item.length;
      while (i + 1 < structs.size() && structs[i + 1]->deleted) {
        write_item(writer, *structs[++i], 0);
        length += structs[i]->length;
      }
      ds.add(client, clock, length);
    }
    for (const Segment& segment : pending) {
      if (segment.item) {
        write_item(writer, *segment.item, segment.offset);
      } else {
        writer.write_u8(kInfoSkip);
        writer.write_var_uint(segment.length);
      }
    }
  }

  if (!doc.pending_ds.empty()) ds.merge_from(doc.pending_ds);
  std::vector<std::uint64_t> ds_clients;
  for (const auto& [client, ranges] : ds.clients()) ds_clients.push_back(client);
  std::sort(ds_clients.begin(), ds_clients.end(), std::greater<>());
  writer.write_var_uint(ds_clients.size());
  for (std::uint64_t client : ds_clients) {
    const auto& ranges = ds.clients().at(client);
    writer.write_var_uint(client);
    writer.write_var_uint(ranges.size());
    for (const DeleteRange& range : ranges) {
      writer.write_var_uint(range.clock);
      writer.write_var_uint(range.length);
    }
  }
  return writer.take();
}

}  // namespace qw::yjs::detail
