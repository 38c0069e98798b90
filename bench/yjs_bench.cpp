// Decode, apply and re-encode of one Yjs update, in this library and in the reference peer under
// node (tests/peers/yjs/bench_canvas.mjs), in pairs that alternate which goes first.
//   yjs_bench [UPDATE_FILE]
// Without a file the peer makes a canvas-sized editor state. Every run checks that our encoding of
// the loaded document is byte for byte the peer's, and loads back into the same bytes.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alternating.h"
#include "yjs/doc.h"

namespace {

constexpr int kRounds = 30;  // as the peer script times

using Bytes = std::vector<std::uint8_t>;

std::string peer_dir() { return std::string(QW_SOURCE_DIR) + "/tests/peers/yjs"; }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs the peer script with the arguments; gives its standard output ("ok" when it printed
// nothing), or nothing when it failed.
std::string run_peer_script(const std::string& arguments) {
  const std::string command = "cd '" + peer_dir() + "' && node bench_canvas.mjs " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  if (::pclose(pipe) != 0) return {};
  return output.empty() ? std::string("ok") : output;
}

// A folder of this run alone, so that concurrent runs never share files.
struct Scratch {
  std::string folder = (std::filesystem::temp_directory_path() / "qw-yjs-bench-XXXXXX").string();
  Scratch() {
    if (mkdtemp(folder.data()) == nullptr) folder.clear();
  }
  ~Scratch() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

Bytes load_and_encode(const Bytes& update, bool& ok) {
  qw::yjs::Doc doc(42);
  {
    qw::yjs::Transaction txn(doc);
    ok = ok && txn.apply_update(update).has_value();
  }
  auto bytes = doc.encode_state_as_update();
  return {bytes.begin(), bytes.end()};
}

// Our seconds per round, or -1 when the update fails to load, our encoding differs from the
// peer's, or it does not load back into the same bytes.
double ours_per_round(const Bytes& update, const Bytes& peer_encoding) {
  bool ok = true;
  Bytes encoded;
  double seconds = qw::bench::timed([&] {
    for (int round = 0; round < kRounds; ++round) encoded = load_and_encode(update, ok);
    return ok;
  });
  if (seconds < 0 || encoded != peer_encoding || load_and_encode(encoded, ok) != encoded || !ok) return -1;
  return seconds / kRounds;
}

// The peer's seconds per round; its encoding goes to `encoding`. -1 when the script failed.
double peer_per_round(const std::string& update_file, const std::string& encoded_file, Bytes& encoding) {
  std::string output = run_peer_script("time '" + update_file + "' '" + encoded_file + "'");
  auto at = output.find("\"peer_ms\":");
  if (at == std::string::npos) return -1;
  encoding = read_file(encoded_file);
  return encoding.empty() ? -1 : std::strtod(output.c_str() + at + 10, nullptr) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  Scratch scratch;
  if (scratch.folder.empty()) return 1;
  std::string update_file = argc > 1 ? argv[1] : scratch.folder + "/canvas.bin";
  if (argc <= 1 && run_peer_script("make '" + update_file + "'").empty()) {
    std::fprintf(stderr, "node or tests/peers/yjs/node_modules missing: no canvas update\n");
    return 1;
  }
  const Bytes update = read_file(update_file);
  if (update.empty()) {
    std::fprintf(stderr, "no update in %s\n", update_file.c_str());
    return 1;
  }
  const std::string encoded_file = scratch.folder + "/encoded.bin";
  Bytes peer_encoding;
  if (peer_per_round(update_file, encoded_file, peer_encoding) < 0) {
    std::fprintf(stderr, "the peer failed on %s\n", update_file.c_str());
    return 1;
  }
  std::printf("update: %zu bytes, encoded by the peer as %zu bytes\n", update.size(), peer_encoding.size());
  auto medians = qw::bench::alternate(
      "decode, apply and re-encode (anchor: the yjs peer under node), time per round", 5,
      [&] { return ours_per_round(update, peer_encoding); },
      [&] {
        Bytes again;
        double seconds = peer_per_round(update_file, encoded_file, again);
        return again == peer_encoding ? seconds : -1.0;
      });
  std::printf("peer over ours: %.2f (median of per-run ratios)\n", 1 / medians.ratio);
  return 0;
}
