#pragma once

#include <map>
#include <mutex>
#include <string>

namespace qw::provider {

// Run id → live state of a running run. Empty at start; the run routes fill it.
class LiveRunRegistry {
 public:
  bool empty() const {
    std::lock_guard lock(mutex_);
    return live_.empty();
  }

 private:
  struct LiveRun {
    unsigned long long sequence = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, LiveRun> live_;
};

}  // namespace qw::provider
