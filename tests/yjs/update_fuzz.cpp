// Decodes, applies and re-encodes arbitrary bytes; any crash, leak or hang is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "yjs/doc.h"
#include "yjs/types.h"
#include "yjs/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  auto update = qw::yjs::decode_update(bytes);
  if (!update) return 0;
  (void)qw::yjs::encode_update(*update);
  qw::yjs::Doc doc(1);
  {
    qw::yjs::Transaction txn(doc);
    (void)txn.apply_update(std::move(*update));
    doc.get_map("root").set(txn, "k", 1);
  }
  auto state = doc.encode_state_as_update();
  qw::yjs::Doc copy(2);
  qw::yjs::Transaction txn(copy);
  (void)txn.apply_update(state);
  return 0;
}
