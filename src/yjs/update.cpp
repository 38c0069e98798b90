/*
 * Turns v1 update bytes into plain data and back, without touching a document. Decoding hands a
 * sink to read_update, which reports what it reads through the sink's methods, and the finished
 * Update is moved out once the reader shows no failure. Encoding walks the same data in its stored
 * order: first each client's structs, then the delete ranges.
 */
#include "yjs/update.h"

#include "yjs/byte_codec.h"
#include "yjs/content_codec.h"
#include "yjs/update_reader.h"

namespace qw::yjs {
namespace {

using detail::ByteReader;
using detail::ByteWriter;

// Collects the structs as data, as they are written.
struct UpdateSink {
  Update update;

  // Must come before the run's structs, because the struct methods work on the last client added.
  void begin_client(std::uint64_t client, std::uint64_t clock) {
    ClientStructs& run = update.clients.emplace_back();
    run.client = client;
    run.clock = clock;
  }
  // The reference holds until the next struct is added, which may move the vector's memory.
  Struct& new_struct() { return update.clients.back().structs.emplace_back(); }
  void finish_struct(Struct&) {}
  void drop_struct() { update.clients.back().structs.pop_back(); }
  void end_client() {}
  void set_keyed(Struct& s, bool keyed) { s.keyed = keyed; }
  void read_key(Struct& s, ByteReader& reader) { s.parent_sub = reader.read_string(); }
  void set_root_parent(Struct& s, std::string name) { s.parent = std::move(name); }
  void set_item_parent(Struct& s, Id id) { s.parent = id; }
  void add_deletes(ClientDeletes deletes) { update.deletes.push_back(std::move(deletes)); }
};

void write_id(ByteWriter& writer, const Id& id) {
  writer.write_var_uint(id.client);
  writer.write_var_uint(id.clock);
}

}  // namespace

std::expected<Update, Error> decode_update(std::span<const std::uint8_t> bytes) {
  ByteReader reader(bytes);
  UpdateSink sink;
  detail::read_update(reader, sink);
  // Checked before the sink is used, so a partly filled update never reaches the caller.
  if (reader.failed()) return std::unexpected(Error{ErrorKind::malformed_update, reader.error()});
  return std::move(sink.update);
}

std::vector<std::uint8_t> encode_update(const Update& update) {
  ByteWriter writer;
  writer.write_var_uint(update.clients.size());
  for (const ClientStructs& run : update.clients) {
    writer.write_var_uint(run.structs.size());
    writer.write_var_uint(run.client);
    // Just the run's first clock is written; later ones follow from the lengths. A run at clock 5
    // with lengths 3 and 2 has its second struct at 8.
    writer.write_var_uint(run.clock);
    for (const Struct& s : run.structs) {
      if (s.kind != StructKind::item) {
        writer.write_u8(s.kind == StructKind::gc ? detail::kInfoGc : detail::kInfoSkip);
        writer.write_var_uint(s.length);
        continue;
      }
      // The flag goes into the info byte even when origins keep the key itself from being written.
      bool keyed = s.keyed || s.parent_sub.has_value();
      std::uint8_t info = detail::content_ref(s.content) | (s.origin ? detail::kInfoOrigin : 0) |
                          (s.right_origin ? detail::kInfoRightOrigin : 0) | (keyed ? detail::kInfoParentSub : 0);
      writer.write_u8(info);
      if (s.origin) write_id(writer, *s.origin);
      if (s.right_origin) write_id(writer, *s.right_origin);
      // With an origin present, neither parent nor key is written.
      if (!s.origin && !s.right_origin) {
        if (const auto* name = std::get_if<std::string>(&s.parent)) {
          writer.write_var_uint(1);
          writer.write_string(*name);
        } else {
          writer.write_var_uint(0);
          // A struct with no parent set is written with the id 0, 0.
          const Id* id = std::get_if<Id>(&s.parent);
          write_id(writer, id ? *id : Id{});
        }
        // A flagged struct without a key writes an empty string, so that the bytes still match the
        // flag.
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
  auto bytes = writer.take();
  return {bytes.begin(), bytes.end()};
}

}  // namespace qw::yjs
