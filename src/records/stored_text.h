#pragma once

#include <expected>
#include <string>

#include "json/convert.h"

namespace qw::records {

// The compact text of a record that storage keeps, or the failure of reading that text back.
// The writers put null in place of a float that is not finite, and a required float no longer
// reads from null: such a record is refused before anything is stored, never stored broken.
template <class T>
std::expected<std::string, json::JsonError> stored_json_text(const T& record) {
  std::string text = json::to_json_text(record);
  auto back = json::from_stored_json_text<T>(text);
  if (!back) return std::unexpected(std::move(back.error()));
  return text;
}

}  // namespace qw::records
