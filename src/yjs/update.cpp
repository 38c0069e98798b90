#include "yjs/update.h"

#include "yjs/byte_codec.h"
#include "yjs/content_codec.h"

namespace qw::yjs {
namespace {

using detail::ByteReader;
using detail::ByteWriter;

constexpr std::uint64_t kMaxClock = (std::uint64_t{1} << 53) - 1;

Id read_id(ByteReader& reader) {
  Id id;
  id.client = reader.read_var_uint();
  id.clock = reader.read_var_uint();
  return id;
}

void write_id(ByteWriter& writer, const Id& id) {
  writer.write_var_uint(id.client);
  writer.write_var_uint(id.clock);
}

// Reads into a struct made in place: moving a struct costs more than reading most of them.
void read_struct(ByteReader& reader, Id id, Struct& s) {
  s.id = id;
  std::uint8_t info = reader.read_u8();
  std::uint8_t ref = info & detail::kInfoContentMask;
  if (ref == detail::kInfoGc || ref == detail::kInfoSkip) {
    s.kind = ref == detail::kInfoGc ? StructKind::gc : StructKind::skip;
    s.length = reader.read_var_uint();
    return;
  }
  s.kind = StructKind::item;
  if (info & detail::kInfoOrigin) s.origin = read_id(reader);
  if (info & detail::kInfoRightOrigin) s.right_origin = read_id(reader);
  s.keyed = (info & detail::kInfoParentSub) != 0;
  if (!s.origin && !s.right_origin) {
    if (reader.read_var_uint() == 1) {
      s.parent = reader.read_string();
    } else {
      s.parent = read_id(reader);
    }
    if (s.keyed) s.parent_sub = reader.read_string();
  }
  s.content = detail::read_content(reader, ref);
  s.length = content_length(s.content);
}

}  // namespace

std::expected<Update, Error> decode_update(std::span<const std::uint8_t> bytes) {
  ByteReader reader(bytes);
  Update update;
  std::uint64_t client_count = reader.read_var_uint();
  for (std::uint64_t client_idx = 0; client_idx < client_count && !reader.failed(); ++client_idx) {
    std::uint64_t struct_count = reader.read_var_uint();
    ClientStructs run;
    run.client = reader.read_var_uint();
    run.clock = reader.read_var_uint();
    std::uint64_t clock = run.clock;
    for (std::uint64_t struct_idx = 0; struct_idx < struct_count && !reader.failed(); ++struct_idx) {
      Struct& s = run.structs.emplace_back();
      read_struct(reader, Id{run.client, clock}, s);
      if (reader.failed()) break;
      if (s.length == 0 && s.kind == StructKind::skip) {
        // A gap over no clocks says nothing; peers drop it too.
        run.structs.pop_back();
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
    }
    update.clients.push_back(std::move(run));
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
    update.deletes.push_back(std::move(deletes));
  }
  if (reader.failed()) return std::unexpected(Error{ErrorKind::malformed_update, reader.error()});
  return update;
}

std::vector<std::uint8_t> encode_update(const Update& update) {
  ByteWriter writer;
  writer.write_var_uint(update.clients.size());
  for (const ClientStructs& run : update.clients) {
    writer.write_var_uint(run.structs.size());
    writer.write_var_uint(run.client);
    writer.write_var_uint(run.clock);
    for (const Struct& s : run.structs) {
      if (s.kind != StructKind::item) {
        writer.write_u8(s.kind == StructKind::gc ? detail::kInfoGc : detail::kInfoSkip);
        writer.write_var_uint(s.length);
        continue;
      }
      bool keyed = s.keyed || s.parent_sub.has_value();
      std::uint8_t info = detail::content_ref(s.content) | (s.origin ? detail::kInfoOrigin : 0) |
                          (s.right_origin ? detail::kInfoRightOrigin : 0) | (keyed ? detail::kInfoParentSub : 0);
      writer.write_u8(info);
      if (s.origin) write_id(writer, *s.origin);
      if (s.right_origin) write_id(writer, *s.right_origin);
      if (!s.origin && !s.right_origin) {
        if (const auto* name = std::get_if<std::string>(&s.parent)) {
          writer.write_var_uint(1);
          writer.write_string(*name);
        } else {
          writer.write_var_uint(0);
          const Id* id = std::get_if<Id>(&s.parent);
          write_id(writer, id ? *id : Id{});
        }
        if (keyed) writer.write_string(s.parent_sub.value_or(std::string()));
      }
      detail::write_content(writer, s.content, 0);
    }
  }
  writer.write_var_uint(update.deletes.size());
  for (const ClientDeletes& deletes : update.deletes) {
    writer.write_var_uint(deletes.client);
    writer.write_var_uint(deletes.ranges.size());
    for (const DeleteRange& range : deletes.ranges) {
      writer.write_var_uint(range.clock);
      writer.write_var_uint(range.length);
    }
  }
  return writer.take();
}

}  // namespace qw::yjs
