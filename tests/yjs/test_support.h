#pragma once

// Fixtures made by the reference peer, Base64, and running the node peer scripts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "yjs/doc.h"

namespace qw::yjs::testing {

std::vector<std::uint8_t> from_base64(const std::string& text);

// An update of one client whose maps nest `depth` deep below the root map `root`, each the entry
// "child" of the one before: deeper than kMaxNesting, as a hostile upload would be.
std::vector<std::uint8_t> nested_maps_update(int depth, const std::string& root);
std::string to_base64(std::span<const std::uint8_t> bytes);
// The bytes as a plain vector, for comparing with expected ones.
std::vector<std::uint8_t> plain(std::span<const std::uint8_t> bytes);

std::string source_dir();
nlohmann::json load_peer_cases();

// Every update of the peer fixtures with one byte flipped, at every position, by each of the masks
// 0x01, 0x40, 0x80 and 0xFF; `roots` names the case's root maps and every root the flipped update
// names.
struct ByteFlip {
  std::string name;  // case, update index, position and mask, for traces
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> roots;
};
std::vector<ByteFlip> peer_update_byte_flips();

// {"name": map JSON, ...} for the named root maps, parsed for comparison that ignores key order.
nlohmann::json roots_json(Doc& doc, const std::vector<std::string>& roots);

// The peer folder, when node and its installed modules are there.
std::optional<std::string> peer_dir();

// Runs `node <script>` in the peer folder with `input` as a JSON file argument; returns the JSON the
// script prints on stdout. Fails the current test (and returns null) when the script fails.
nlohmann::json run_peer(const std::string& script, const nlohmann::json& input);

}  // namespace qw::yjs::testing
