// Decode, apply and re-encode of a canvas-sized editor state, in this library and in the reference
// peer under node (tests/peers/yjs/bench_canvas.mjs makes the update and times the peer), in
// pairs that alternate which goes first. Each run of ours checks that the state it re-encodes
// loads again into the same encoding.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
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

struct PeerRun {
  std::vector<std::uint8_t> update;
  double peer_ms = -1;
};

// Runs the peer script, which writes the update into a folder of this run alone (concurrent runs
// never share it) and prints its own time per round as JSON.
PeerRun run_peer() {
  PeerRun run;
  std::string folder = (std::filesystem::temp_directory_path() / "qw-yjs-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return run;
  const std::string file = folder + "/canvas.bin";
  const std::string dir = std::string(QW_SOURCE_DIR) + "/tests/peers/yjs";
  const std::string command = "cd '" + dir + "' && node bench_canvas.mjs '" + file + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  std::size_t n;
  while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const bool ran = pipe && ::pclose(pipe) == 0;
  if (ran) {
    auto at = output.find("\"peer_ms\":");
    if (at != std::string::npos) run.peer_ms = std::strtod(output.c_str() + at + 10, nullptr);
    std::ifstream in(file, std::ios::binary);
    run.update.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove_all(folder);
  return run;
}

std::vector<std::uint8_t> load_and_encode(const std::vector<std::uint8_t>& update, bool& ok) {
  qw::yjs::Doc doc(42);
  {
    qw::yjs::Transaction txn(doc);
    ok = ok && txn.apply_update(update).has_value();
  }
  return doc.encode_state_as_update();
}

// Our time per round, or -1 when an update fails to load or its re-encoding does not load back
// into the same bytes.
double ours_per_round(const std::vector<std::uint8_t>& update) {
  bool ok = true;
  std::vector<std::uint8_t> encoded;
  double seconds = qw::bench::timed([&] {
    for (int round = 0; round < kRounds; ++round) encoded = load_and_encode(update, ok);
    return ok;
  });
  if (seconds < 0 || encoded.empty() || load_and_encode(encoded, ok) != encoded || !ok) return -1;
  return seconds / kRounds;
}

void BM_CanvasDecodeApplyEncodeBesidePeer(benchmark::State& state) {
  PeerRun first = run_peer();
  if (first.update.empty()) {
    state.SkipWithError("node or tests/peers/yjs/node_modules missing: no canvas update");
    return;
  }
  qw::bench::PairMedians medians;
  for (auto _ : state) {
    medians = qw::bench::alternate(
        "canvas decode, apply and re-encode (anchor: the yjs peer under node), time per round", 5,
        [&] { return ours_per_round(first.update); },
        [&] {
          PeerRun peer = run_peer();
          return peer.update == first.update ? peer.peer_ms / 1e3 : -1.0;
        });
  }
  state.counters["update_bytes"] = static_cast<double>(first.update.size());
  state.counters["ours_ms"] = medians.ours * 1e3;
  state.counters["peer_ms"] = medians.anchor * 1e3;
  state.counters["peer_over_ours"] = 1 / medians.ratio;
}
BENCHMARK(BM_CanvasDecodeApplyEncodeBesidePeer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
