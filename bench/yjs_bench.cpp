// Decode, apply and re-encode of a canvas-sized editor state, in this library and, in the same run,
// in the reference peer under node (tests/peers/yjs/bench_canvas.mjs makes the update and times
// the peer). Reports our time per round, the peer's, and how many times faster we are.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "yjs/doc.h"

namespace {

struct PeerRun {
  std::vector<std::uint8_t> update;
  double peer_ms = 0;
};

// Runs the peer script, which writes the update and prints its own timing as JSON.
PeerRun run_peer() {
  PeerRun run;
  std::string dir = std::string(QW_SOURCE_DIR) + "/tests/peers/yjs";
  std::string file = "/tmp/qw_yjs_canvas_bench.bin";
  std::string command = "cd '" + dir + "' && node bench_canvas.mjs " + file + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  std::size_t n;
  while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  if (!pipe || ::pclose(pipe) != 0) return run;
  auto at = output.find("\"peer_ms\":");
  if (at != std::string::npos) run.peer_ms = std::strtod(output.c_str() + at + 10, nullptr);
  std::ifstream in(file, std::ios::binary);
  run.update.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

const PeerRun& peer() {
  static const PeerRun run = run_peer();
  return run;
}

void BM_CanvasDecodeApplyEncode(benchmark::State& state) {
  const PeerRun& run = peer();
  if (run.update.empty()) {
    state.SkipWithError("node or tests/peers/yjs/node_modules missing: no canvas update");
    return;
  }
  std::size_t out_bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    qw::yjs::Doc doc(42);
    {
      qw::yjs::Transaction txn(doc);
      auto applied = txn.apply_update(run.update);
      if (!applied) state.SkipWithError(applied.error().message.c_str());
    }
    auto encoded = doc.encode_state_as_update();
    out_bytes = encoded.size();
    benchmark::DoNotOptimize(encoded.data());
  }
  double ours_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["update_bytes"] = static_cast<double>(run.update.size());
  state.counters["encoded_bytes"] = static_cast<double>(out_bytes);
  state.counters["ours_ms"] = ours_ms;
  state.counters["peer_ms"] = run.peer_ms;
  state.counters["peer_over_ours"] = run.peer_ms / ours_ms;
}
BENCHMARK(BM_CanvasDecodeApplyEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
