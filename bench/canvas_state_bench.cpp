// Applying a canvas proposal of 100 actions to a canvas-sized editor state (2,000 cards and 2,000
// connectors with their link views): read the state's JSON, open it, add 40 cards, move 30, draw
// 30 relations, commit and write the JSON. Beside it, in the same run, the same work done by the
// reference Yjs peer under node (tests/peers/yjs/bench_canvas_apply.mjs). Runs alternate which side
// goes first; each run prints both times and their ratio, the counters give the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas_state/apply_canvas_proposal.h"
#include "json/convert.h"
#include "json/writer.h"
#include "scratch_file.h"

namespace {

using qw::json::Value;
namespace records = qw::records;

// Rounds of both sides; an odd count gives the median a true middle value.
constexpr int kRuns = 5;
// Applications per round on each side; the reported time is their mean.
constexpr int kIterations = 10;
constexpr std::size_t kCards = 2000;
constexpr std::size_t kConnectors = 2000;
constexpr int kCreates = 40, kMoves = 30, kRelations = 30;

std::string peer_dir() { return std::string(QW_SOURCE_DIR) + "/tests/peers/yjs"; }

// The ids of the shared layout: a prefix and the index in base 36, padded to nine digits.
std::string short_id(char prefix, std::size_t index) {
  // Digits come out lowest first, so each is put in front: 61 gives 'p' (25), then '1', and
  // short_id('c', 61) is "c00000001p".
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[index % 36]);
    index /= 36;
  } while (index > 0);
  // The padding count is unsigned, so an index must fit nine digits; those used here stay below
  // 2,000 and need at most three.
  return std::string(1, prefix) + std::string(9 - digits.size(), '0') + digits;
}

// Returns what the command wrote to its standard output, or an empty string when it could not be
// started or ended with a non-zero status, so partial output of a failed command is never used.
std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  if (::pclose(pipe) != 0) output.clear();
  return output;
}

// A file that cannot be opened reads as an empty string, which the benchmark takes as the sign
// that no state was made.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One set of actions in the two forms the sides need; both must describe the same edit, or the
// times cannot be compared.
struct Work {
  records::CanvasProposal proposal;
  std::vector<records::CanvasObject> created;
  Value peer_form;  // the same actions as the peer script reads them
};

// Builds both forms side by side. A create action carries only its key: id_map leads from
// "k3:object" to "n3", and the card itself goes into `created`, which ours() hands over in the
// changed canvas. The peer's form holds the final ids and bounds directly.
Work make_work() {
  Work work;
  qw::json::Array peer_actions;
  for (int i = 0; i < kCreates; ++i) {
    std::string key = "k" + std::to_string(i);
    records::CanvasObject object{"n" + std::to_string(i), "new-doc-" + std::to_string(i), 100.0 * i, -500, 400, 300};
    records::CreateDocumentAction action;
    action.key = key;
    work.proposal.actions.push_back(action);
    work.proposal.id_map[key + ":object"] = object.id;
    peer_actions.push_back(qw::json::Object{
        {"type", "create_document"},
        {"object", qw::json::Object{{"id", object.id}, {"document_id", object.document_id}, {"x", object.x},
                                    {"y", object.y}, {"width", object.width}, {"height", object.height}}}});
    // Moved only now, since the id map and the peer action above still read the object.
    work.created.push_back(std::move(object));
  }
  for (int i = 0; i < kMoves; ++i) {
    records::Bounds bounds{1.5 * i, 2.25 * i, 410, 310};
    // Steps of 61 spread the moves over the layout; the last index is 29 * 61 = 1769, below
    // kCards, so no card is moved twice.
    std::string id = short_id('c', static_cast<std::size_t>(i) * 61 % kCards);
    work.proposal.actions.push_back(records::MoveObjectAction{id, bounds});
    peer_actions.push_back(qw::json::Object{
        {"type", "move_object"},
        {"object_id", id},
        {"bounds", qw::json::Object{{"x", bounds.x}, {"y", bounds.y}, {"width", bounds.width}, {"height", bounds.height}}}});
  }
  for (int i = 0; i < kRelations; ++i) {
    std::string key = "rel" + std::to_string(i);
    std::string relation_id = "relation-" + std::to_string(i);
    // Here the last index is 29 * 67 = 1943, so the 30 source documents differ as well.
    std::string document = short_id('d', static_cast<std::size_t>(i) * 67 % kCards);
    records::CreateRelationAction action;
    action.key = key;
    action.source = records::EndpointDocument{document};
    // The target is named by its creation key, "k3", while the peer action below names the same
    // card by its id, "n3". This ties the relations to cards made earlier in the same proposal.
    action.target = records::EndpointCreated{"k" + std::to_string(i % kCreates)};
    work.proposal.actions.push_back(action);
    work.proposal.id_map[key] = relation_id;
    peer_actions.push_back(qw::json::Object{{"type", "create_relation"},
                                            {"relation_id", relation_id},
                                            {"source_document", document},
                                            {"target_object", "n" + std::to_string(i % kCreates)}});
  }
  work.peer_form = qw::json::Object{{"actions", std::move(peer_actions)}};
  return work;
}

// What one side reports for a round. The counts prove that the work was done; a failed side leaves
// them at zero.
struct Outcome {
  double ms = 0;
  std::size_t objects = 0;
  std::size_t link_views = 0;
};

// Parsing, applying and writing all lie inside the timed span, and each iteration starts again
// from the text because the parsed state is moved into `stored`. Any failure returns an empty
// Outcome, which the caller's count check refuses.
Outcome ours(const std::string& state_text, const Work& work) {
  Outcome outcome;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kIterations; ++i) {
    auto state = qw::json::value_from_json_text(state_text);
    if (!state) return {};
    records::Canvas stored{"canvas", "ws", "Board", 1, {}, std::move(*state), "t"};
    // Starts with just the 40 new cards and no editor state; the apply call has to fill in the
    // state that is written out below.
    records::Canvas changed{"canvas", "ws", "Board", 1, work.created, std::nullopt, "t"};
    if (!qw::canvas_state::apply_canvas_proposal_to_state(stored, changed, work.proposal)) return {};
    std::string text = qw::json::to_json_text(*changed.editor_state);
    // Keeps the compiler from dropping the JSON text as unused.
    benchmark::DoNotOptimize(text.data());
    outcome.objects = changed.objects.size();
    const Value* views = changed.editor_state->find("link_views");
    outcome.link_views = views != nullptr && views->is_object() ? views->as_object().size() : 0;
  }
  outcome.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kIterations;
  return outcome;
}

// The peer times itself and prints a JSON object, so the start of node and the reading of the
// command's output are not taken from a clock on this side. No output, or output that is no
// object, gives an empty Outcome.
Outcome peer(const std::string& state_file, const std::string& proposal_file) {
  std::string output = run_command("cd '" + peer_dir() + "' && node bench_canvas_apply.mjs time '" + state_file +
                                   "' '" + proposal_file + "' " + std::to_string(kIterations) + " 2>/dev/null");
  auto printed = qw::json::value_from_json_text(output);
  if (!printed || !printed->is_object()) return {};
  // A whole number in the output parses as an unsigned integer and one with a fraction as
  // floating, so both kinds are accepted; a missing key or another kind counts as 0.
  auto number = [&](std::string_view key) {
    const Value* v = printed->find(key);
    if (v == nullptr) return 0.0;
    if (v->kind() == qw::json::ValueKind::floating) return v->as_double();
    if (v->kind() == qw::json::ValueKind::unsigned_integer) return static_cast<double>(v->as_unsigned());
    return 0.0;
  };
  return {number("peer_ms"), static_cast<std::size_t>(number("objects")), static_cast<std::size_t>(number("link_views"))};
}

// Takes a copy to sort. `values` must not be empty; with five values it returns the one at index
// 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_CanvasProposalApply(benchmark::State& state) {
  qw::bench::ScratchFile scratch;
  std::string dir = std::filesystem::path(scratch.path()).parent_path().string();
  std::string state_file = dir + "/state.json";
  std::string proposal_file = dir + "/proposal.json";
  // The command's own result is not looked at: whether it worked shows in the state file read
  // next.
  run_command("cd '" + peer_dir() + "' && node bench_canvas_apply.mjs make '" + state_file + "' 2>/dev/null && echo ok");
  std::string state_text = read_file(state_file);
  if (state_text.empty()) {
    state.SkipWithError("node or tests/peers/yjs/node_modules missing: no canvas state");
    return;
  }
  Work work = make_work();
  // The temporary stream closes at the end of this statement, so the proposal is fully written
  // before node opens it.
  std::ofstream(proposal_file) << qw::json::to_json_text(work.peer_form);
  // 2,000 + 40 = 2,040 cards, and below 2,000 + 30 = 2,030 link views.
  const std::size_t want_objects = kCards + kCreates;
  const std::size_t want_views = kConnectors + kRelations;

  std::vector<double> ours_ms, peer_ms, ratios;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      Outcome a, b;
      // With five runs ours goes first in runs 1, 3 and 5, the peer in 2 and 4.
      if (run % 2 == 0) {
        a = ours(state_text, work);
        b = peer(state_file, proposal_file);
      } else {
        b = peer(state_file, proposal_file);
        a = ours(state_text, work);
      }
      // A failed round must not look fast: both sides must give the whole result.
      if (a.objects != want_objects || a.link_views != want_views || b.objects != want_objects ||
          b.link_views != want_views) {
        state.SkipWithError("a side did not produce the expected canvas");
        return;
      }
      std::printf("run %d (%s first): ours %.2f ms, peer %.2f ms, peer/ours %.2f\n", run + 1,
                  run % 2 == 0 ? "ours" : "peer", a.ms, b.ms, b.ms / a.ms);
      ours_ms.push_back(a.ms);
      peer_ms.push_back(b.ms);
      // Peer over ours: 30 ms against 10 ms gives 3, so above 1 means ours was faster.
      ratios.push_back(b.ms / a.ms);
    }
  }
  state.counters["ours_ms_median"] = median(ours_ms);
  state.counters["peer_ms_median"] = median(peer_ms);
  state.counters["peer_over_ours_median"] = median(ratios);
  state.counters["state_bytes"] = static_cast<double>(state_text.size());
}
// One iteration is enough, as its body already repeats both sides kRuns times. The time the
// library reports covers both sides together; the counters hold the comparison.
BENCHMARK(BM_CanvasProposalApply)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
