#pragma once

#include <mutex>

namespace qw::provider {

// The model service's model list, fetched on demand and reused for a configured time.
class ModelListCache {
 public:
  bool holds_list() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
};

}  // namespace qw::provider
