/*
 * Scans an object's pairs in order, so the first of duplicate keys wins.
 */
#include "yjs/any.h"

namespace qw::yjs {

const Any* Any::find(std::string_view key) const {
  const auto* object = std::get_if<Object>(&v_);
  if (!object) return nullptr;
  for (const auto& [k, v] : *object) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace qw::yjs
