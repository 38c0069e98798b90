#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "json/value.h"

namespace qw::provider {

// The last successful reply of GET /api/models with the instant it was built. Empty at start,
// replaced whole by every successful fetch, never cleared. Its lock is held only to copy or swap
// the pair, never while the service is called, so no waiting on it is long.
class ModelListCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ModelListCache();
  // A clock of the caller's, for tests.
  explicit ModelListCache(Clock clock);

  // A copy of the held reply when the whole seconds elapsed since its fetch are fewer than
  // `max_age_seconds`; none otherwise (so none at all with a maximum age of 0).
  std::optional<json::Value> fresh_reply(std::uint64_t max_age_seconds) const;
  // Holds `reply`, fetched now, in place of whatever was held.
  void store(json::Value reply);

  bool holds_list() const;

 private:
  Clock clock_;
  mutable std::shared_mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, json::Value>> held_;
};

}  // namespace qw::provider
