#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "provider/live_run_entry.h"
#include "provider/live_state.h"
#include "records/run.h"

namespace qw::runs {

// Run id → the live entry of every unfinished run. Empty at start; run start inserts, the run task
// removes. Thread-safe: every operation holds the mutex only for its lookup and one copy (the
// channel's own lock nests inside), never across waiting or database work.
class LiveRunRegistry {
 public:
  // Puts `entry` under `run_id`; an entry already there is replaced and dropped.
  void insert(const std::string& run_id, provider::LiveRunEntry entry);
  // Takes the entry out and drops it; an unknown id changes nothing.
  void remove(const std::string& run_id);

  // A copy of the run of the entry's current state, or none without an entry.
  std::optional<records::Run> current_run(std::string_view run_id) const;
  // A receiver positioned at the entry's current state, or none without an entry.
  std::optional<provider::LiveStateReceiver> subscribe(std::string_view run_id) const;
  // Fires the entry's cancel token and gives the run of its current state (before the cancel has
  // any effect), or none without an entry.
  std::optional<records::Run> cancel(std::string_view run_id) const;
  // Replaces, in place, every run of `runs` that has an entry by the run of its current state.
  void substitute_live(std::vector<records::Run>& runs) const;

  bool empty() const;

 private:
  // Transparent lookup, so a string_view id needs no copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  const provider::LiveRunEntry* find(std::string_view run_id) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, provider::LiveRunEntry, Hash, std::equal_to<>> entries_;
};

}  // namespace qw::runs
