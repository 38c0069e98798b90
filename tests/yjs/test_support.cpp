/*
 * Turns recorded updates into test input and compares documents as parsed JSON, partly by asking a
 * node process for its answer. Fixtures come from a JSON file as Base64 text; they are decoded to
 * bytes, then damaged one byte at a time to make further cases. Paths start at the source folder,
 * and the peer runner works only once the peer folder check has passed. Failures while converting
 * or running are reported to the current test and a null JSON is returned, so callers carry on
 * after them.
 */
#include "yjs/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "yjs/byte_codec.h"
#include "yjs/convert.h"
#include "yjs/types.h"

namespace qw::yjs::testing {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Collects six bits per character and emits a byte once eight are waiting. "TWE=" gives 19, 22 and
// 4: after two characters 12 bits are held, 1238 >> 4 is 77, and the next byte is 97. Bits left
// over at the end are dropped.
std::vector<std::uint8_t> from_base64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const char* p = std::strchr(kAlphabet, c);
    // strchr also matches the terminating zero, so a zero character needs its own test or it would
    // count as value 64. Characters outside the alphabet, such as newlines, are skipped.
    if (!p || c == '\0') continue;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

std::vector<std::uint8_t> plain(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::string to_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  std::size_t i = 0;
  // Adding to i rather than subtracting from the size keeps an empty span from wrapping around.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Each map takes one clock of client 1, so map i sits at clock i and names clock i - 1 as its
// parent. Only map 0 names the root.
std::vector<std::uint8_t> nested_maps_update(int depth, const std::string& root) {
  detail::ByteWriter w;
  w.write_var_uint(1);
  w.write_var_uint(static_cast<std::uint64_t>(depth));
  w.write_var_uint(1);
  w.write_var_uint(0);
  for (int i = 0; i < depth; ++i) {
    w.write_u8(7 | 0x20);  // a type content with a parent key
    if (i == 0) {
      w.write_var_uint(1);
      w.write_string(root);
    } else {
      w.write_var_uint(0);
      w.write_var_uint(1);
      w.write_var_uint(static_cast<std::uint64_t>(i - 1));
    }
    w.write_string("child");
    w.write_var_uint(1);  // a map
  }
  w.write_var_uint(0);
  return plain(w.take());
}

std::string source_dir() {
  const char* dir = std::getenv("QW_SOURCE_DIR");
  return dir ? dir : ".";
}

nlohmann::json load_peer_cases() {
  std::ifstream in(source_dir() + "/tests/yjs/fixtures/peer_cases.json");
  return nlohmann::json::parse(in);
}

std::vector<ByteFlip> peer_update_byte_flips() {
  std::vector<ByteFlip> out;
  for (const auto& c : load_peer_cases()) {
    auto case_roots = c["roots"].get<std::vector<std::string>>();
    for (std::size_t update_idx = 0; update_idx < c["updates"].size(); ++update_idx) {
      auto bytes = from_base64(c["updates"][update_idx]);
      for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        for (std::uint8_t mask : {0x01, 0x40, 0x80, 0xFF}) {
          ByteFlip flip;
          flip.name = c["name"].get<std::string>() + " update " + std::to_string(update_idx) + " byte " +
                      std::to_string(pos) + " ^ " + std::to_string(mask);
          flip.bytes = bytes;
          flip.bytes[pos] ^= mask;
          // A flip can change a root's name, so names from the flipped bytes join the case's own,
          // without duplicates. Flips that don't decode are kept with the case's roots alone.
          std::set<std::string> roots(case_roots.begin(), case_roots.end());
          if (auto update = decode_update(flip.bytes)) {
            for (const auto& run : update->clients) {
              for (const auto& s : run.structs) {
                if (const auto* root = std::get_if<std::string>(&s.parent)) roots.insert(*root);
              }
            }
          }
          flip.roots.assign(roots.begin(), roots.end());
          out.push_back(std::move(flip));
        }
      }
    }
  }
  return out;
}

nlohmann::json roots_json(Doc& doc, const std::vector<std::string>& roots) {
  nlohmann::json out = nlohmann::json::object();
  for (const std::string& name : roots) {
    auto text = to_json(doc.get_map(name));
    if (!text) {
      ADD_FAILURE() << "to_json failed: " << text.error().message;
      return nullptr;
    }
    out[name] = nlohmann::json::parse(*text);
  }
  return out;
}

std::optional<std::string> peer_dir() {
  std::string dir = source_dir() + "/tests/peers/yjs";
  if (!std::filesystem::exists(dir + "/node_modules/yjs")) return std::nullopt;
  if (std::system("node --version >/dev/null 2>&1") != 0) return std::nullopt;
  return dir;
}

nlohmann::json run_peer(const std::string& script, const nlohmann::json& input) {
  auto dir = peer_dir();
  if (!dir) {
    ADD_FAILURE() << "peer not installed";
    return nullptr;
  }
  auto path = std::filesystem::temp_directory_path() /
              ("qw_yjs_peer_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()) + ".json");
  {
    // The inner scope closes the stream, so the input is fully written before node opens it.
    std::ofstream out(path);
    out << input.dump();
  }
  std::string command = "cd '" + *dir + "' && node " + script + " '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  // The output is read to its end first, since a child blocked on a full pipe would never exit. A
  // failed cd also gives a non-zero status.
  int status = ::pclose(pipe);
  if (!std::getenv("QW_KEEP_PEER_INPUT")) std::filesystem::remove(path);
  if (status != 0) {
    ADD_FAILURE() << script << " failed: " << output;
    return nullptr;
  }
  // The peer may log a line of its own before the answer, which is the last line.
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // Trailing newlines had to go first, or this would find the final one and leave nothing to
  // parse.
  std::size_t last_line = output.rfind('\n');
  return nlohmann::json::parse(last_line == std::string::npos ? output : output.substr(last_line + 1));
}

}  // namespace qw::yjs::testing
