#pragma once

// The one reader of the v1 update layout, shared by the decoder of updates as data and by the
// document's apply, which reads straight into its own items. Only the library's files include it.

#include <cstdint>

#include "yjs/byte_codec.h"
#include "yjs/content_codec.h"
#include "yjs/update.h"

namespace qw::yjs::detail {

inline constexpr std::uint64_t kMaxClock = (std::uint64_t{1} << 53) - 1;

inline Id read_id(ByteReader& reader) {
  Id id;
  id.client = reader.read_var_uint();
  id.clock = reader.read_var_uint();
  return id;
}

// Reads one struct into `s`, which has the fields of a Struct that every reader keeps alike (kind,
// id, length, origin, right_origin, content); the parent, the map key and the map-key flag go to
// the sink, which keeps them its own way.
template <class S, class Sink>
void read_struct(ByteReader& reader, Id id, S& s, Sink& sink) {
  s.id = id;
  std::uint8_t info = reader.read_u8();
  std::uint8_t ref = info & kInfoContentMask;
  if (ref == kInfoGc || ref == kInfoSkip) {
    s.kind = ref == kInfoGc ? StructKind::gc : StructKind::skip;
    s.length = reader.read_var_uint();
    return;
  }
  s.kind = StructKind::item;
  if (info & kInfoOrigin) s.origin = read_id(reader);
  if (info & kInfoRightOrigin) s.right_origin = read_id(reader);
  const bool keyed = (info & kInfoParentSub) != 0;
  sink.set_keyed(s, keyed);
  if (!s.origin && !s.right_origin) {
    if (reader.read_var_uint() == 1) {
      sink.set_root_parent(s, reader.read_string());
    } else {
      sink.set_item_parent(s, read_id(reader));
    }
    if (keyed) sink.read_key(s, reader);
  }
  read_content(reader, ref, s.content);
  s.length = content_length(s.content);
}

// Reads a whole update into the sink:
//   sink.begin_client(client, clock); S& sink.new_struct(); sink.finish_struct(S&) once it is read
//   whole; sink.drop_struct() (the last one); sink.end_client(); sink.add_deletes(ClientDeletes&&).
// Fails the reader as decode_update describes; the sink then holds a part of the update.
// Never sizes memory from a count in the input.
template <class Sink>
void read_update(ByteReader& reader, Sink& sink) {
  std::uint64_t client_count = reader.read_var_uint();
  for (std::uint64_t client_idx = 0; client_idx < client_count && !reader.failed(); ++client_idx) {
    std::uint64_t struct_count = reader.read_var_uint();
    std::uint64_t client = reader.read_var_uint();
    std::uint64_t clock = reader.read_var_uint();
    sink.begin_client(client, clock);
    for (std::uint64_t struct_idx = 0; struct_idx < struct_count && !reader.failed(); ++struct_idx) {
      auto& s = sink.new_struct();
      read_struct(reader, Id{client, clock}, s, sink);
      if (reader.failed()) break;
      if (s.length == 0 && s.kind == StructKind::skip) {
        // A gap over no clocks says nothing; peers drop it too.
        sink.drop_struct();
        continue;
      }
      if (s.length == 0) {
        reader.fail("struct of length zero");
        break;
      }
      if (s.length > kMaxClock - clock) {
        reader.fail("clock out of range");
        break;
      }
      clock += s.length;
      sink.finish_struct(s);
    }
    sink.end_client();
  }
  std::uint64_t delete_clients = reader.read_var_uint();
  for (std::uint64_t client_idx = 0; client_idx < delete_clients && !reader.failed(); ++client_idx) {
    ClientDeletes deletes;
    deletes.client = reader.read_var_uint();
    std::uint64_t range_count = reader.read_var_uint();
    for (std::uint64_t range_idx = 0; range_idx < range_count && !reader.failed(); ++range_idx) {
      DeleteRange range;
      range.clock = reader.read_var_uint();
      range.length = reader.read_var_uint();
      if (range.length > kMaxClock - range.clock) reader.fail("clock out of range");
      deletes.ranges.push_back(range);
    }
    sink.add_deletes(std::move(deletes));
  }
}

}  // namespace qw::yjs::detail
