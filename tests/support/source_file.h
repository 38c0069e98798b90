#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qw::test {

// The bytes of a file below the source tree (QW_SOURCE_DIR, set by CTest). Throws when missing.
inline std::string read_source_file(std::string_view relative_path) {
  const char* root = std::getenv("QW_SOURCE_DIR");
  if (root == nullptr) throw std::runtime_error("QW_SOURCE_DIR is not set");
  std::string path = std::string(root) + "/" + std::string(relative_path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string read_convert_fixture(std::string_view name) {
  return read_source_file("tests/fixtures/convert/" + std::string(name));
}

}  // namespace qw::test
