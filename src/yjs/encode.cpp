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
    if (item.parent_sub) writer.write_string(*item.parent_sub);
  }
  write_content(writer, item.content, offset);
}

struct Segment {
  const Item* item = nullptr;  // null: a skip of `length`
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

}  // namespace

std::vector<std::uint8_t> encode_document(const DocImpl& doc) {
  std::vector<std::uint64_t> clients;
  for (const auto& [client, structs] : doc.store.clients()) {
    if (!structs.empty()) clients.push_back(client);
  }
  for (const auto& [client, items] : doc.pending) {
    if (!items.empty() && !doc.store.clients().contains(client)) clients.push_back(client);
  }
  std::sort(clients.begin(), clients.end(), std::greater<>());

  ByteWriter writer;
  // Room up front for what a struct of a canvas takes on average, so that the buffer of a large
  // document is not copied over and over while it grows.
  std::size_t struct_count = 0;
  for (const auto& [client, structs] : doc.store.clients()) struct_count += structs.size();
  writer.bytes().reserve(struct_count * 24);
  writer.write_var_uint(clients.size());
  for (std::uint64_t client : clients) {
    std::vector<Segment> segments;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (auto it = doc.store.clients().find(client); it != doc.store.clients().end() && !it->second.empty()) {
      segments.reserve(it->second.size());
      start = it->second.front()->id.clock;
      for (const auto& item : it->second) segments.push_back({item.get(), 0, item->length});
      end = doc.store.state(client);
    }
    if (auto it = doc.pending.find(client); it != doc.pending.end()) {
      // Pending structs follow the store's run, with a skip over each gap, as a merged update has.
      for (const auto& item : it->second) {
        std::uint64_t item_end = item->id.clock + item->length;
        if (!segments.empty() && item_end <= end) continue;
        std::uint64_t offset = 0;
        if (segments.empty()) {
          start = item->id.clock;
        } else if (item->id.clock < end) {
          offset = end - item->id.clock;
        } else if (item->id.clock > end) {
          segments.push_back({nullptr, 0, item->id.clock - end});
        }
        segments.push_back({item.get(), offset, item->length - offset});
        end = item_end;
      }
    }
    writer.write_var_uint(segments.size());
    writer.write_var_uint(client);
    writer.write_var_uint(start);
    for (const Segment& segment : segments) {
      if (segment.item) {
        write_item(writer, *segment.item, segment.offset);
      } else {
        writer.write_u8(kInfoSkip);
        writer.write_var_uint(segment.length);
      }
    }
  }

  // The delete set: every run of deleted structs in the store, plus the pending deletions.
  DeleteSet ds;
  for (const auto& [client, structs] : doc.store.clients()) {
    for (std::size_t i = 0; i < structs.size(); ++i) {
      if (!structs[i]->deleted) continue;
      std::uint64_t clock = structs[i]->id.clock;
      std::uint64_t length = structs[i]->length;
      while (i + 1 < structs.size() && structs[i + 1]->deleted) length += structs[++i]->length;
      ds.add(client, clock, length);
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
