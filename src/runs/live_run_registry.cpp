/*
 * Keeps the entries of live runs in one map behind one mutex. Run start inserts an entry, the run
 * task publishes through its own sender and finally removes the entry, and in between readers get
 * copies or receivers, so no reference into the map leaves a locked section.
 */
#include "runs/live_run_registry.h"

namespace qw::runs {

// Takes no lock itself: the caller must hold mutex_ and keep it for as long as it uses the
// returned pointer, since remove may erase the entry.
const provider::LiveRunEntry* LiveRunRegistry::find(std::string_view run_id) const {
  auto found = entries_.find(run_id);
  return found == entries_.end() ? nullptr : &found->second;
}

void LiveRunRegistry::insert(const std::string& run_id, provider::LiveRunEntry entry) {
  std::optional<provider::LiveRunEntry> replaced;
  {
    std::lock_guard lock(mutex_);
    // try_emplace leaves `entry` unmoved when the id is taken, so it can still be moved in below.
    // The old entry goes to `replaced`, declared outside the lock's scope, and is dropped only
    // after the unlock.
    auto [place, inserted] = entries_.try_emplace(run_id, std::move(entry));
    if (!inserted) {
      replaced.emplace(std::move(place->second));
      place->second = std::move(entry);
    }
  }
}

void LiveRunRegistry::remove(const std::string& run_id) {
  // Dropped after the mutex is released: dropping the last sender wakes the run's readers.
  std::optional<provider::LiveRunEntry> removed;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(run_id);
    if (found == entries_.end()) return;
    removed.emplace(std::move(found->second));
    entries_.erase(found);
  }
}

std::optional<records::Run> LiveRunRegistry::current_run(std::string_view run_id) const {
  std::lock_guard lock(mutex_);
  const provider::LiveRunEntry* entry = find(run_id);
  if (entry == nullptr) return std::nullopt;
  return entry->sender.current().run;
}

std::optional<provider::LiveStateReceiver> LiveRunRegistry::subscribe(std::string_view run_id) const {
  std::lock_guard lock(mutex_);
  const provider::LiveRunEntry* entry = find(run_id);
  if (entry == nullptr) return std::nullopt;
  return entry->sender.subscribe();
}

std::optional<records::Run> LiveRunRegistry::cancel(std::string_view run_id) const {
  std::lock_guard lock(mutex_);
  const provider::LiveRunEntry* entry = find(run_id);
  if (entry == nullptr) return std::nullopt;
  provider::CancelToken token = entry->cancel;  // copies share the one state
  token.cancel();
  return entry->sender.current().run;
}

void LiveRunRegistry::substitute_live(std::vector<records::Run>& runs) const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return;
  // With runs A, B and C and an entry for B alone, only B is overwritten; order and length stay
  // the same.
  for (records::Run& run : runs) {
    if (const provider::LiveRunEntry* entry = find(run.id)) run = entry->sender.current().run;
  }
}

bool LiveRunRegistry::empty() const {
  std::lock_guard lock(mutex_);
  return entries_.empty();
}

}  // namespace qw::runs
