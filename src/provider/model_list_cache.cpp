/*
 * Keeps one reply with the time it was stored and judges its age on each read; readers share the
 * lock, a store takes it alone.
 */
#include "provider/model_list_cache.h"

#include <mutex>

namespace qw::provider {

ModelListCache::ModelListCache() : ModelListCache([] { return std::chrono::steady_clock::now(); }) {}

ModelListCache::ModelListCache(Clock clock) : clock_(std::move(clock)) {}

std::optional<json::Value> ModelListCache::fresh_reply(std::uint64_t max_age_seconds) const {
  auto now = clock_();
  std::shared_lock lock(mutex_);
  if (!held_) return std::nullopt;
  // The cast drops fractions: with a maximum of 60, an age of 59.9 s counts as 59 and is fresh,
  // while 60.0 s is not.
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - held_->first).count();
  if (elapsed < 0 || static_cast<std::uint64_t>(elapsed) >= max_age_seconds) return std::nullopt;
  return held_->second;
}

void ModelListCache::store(json::Value reply) {
  auto now = clock_();
  std::unique_lock lock(mutex_);
  held_.emplace(now, std::move(reply));
}

bool ModelListCache::holds_list() const {
  std::shared_lock lock(mutex_);
  return held_.has_value();
}

}  // namespace qw::provider
