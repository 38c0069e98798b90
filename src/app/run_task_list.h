#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/signal_event.h"

namespace qw::app {

// The completion of one spawned run task: it either finished or ended abnormally with a fault.
class RunTaskHandle {
 public:
  RunTaskHandle() : state_(std::make_shared<State>()) {}

  // Called once by the task's own wrapper when it ends; `fault` is set when it ended abnormally.
  void finish(std::optional<std::string> fault);
  // Completes when the task has ended; gives the fault of an abnormal end.
  boost::asio::awaitable<std::optional<std::string>> wait() const;

 private:
  struct State {
    SignalEvent ended;
    std::mutex mutex;
    std::optional<std::string> fault;
  };
  std::shared_ptr<State> state_;
};

// The handles of every run task spawned since start, in spawn order; emptied only by the stop.
class RunTaskList {
 public:
  void append(RunTaskHandle handle);

  // Takes every handle and awaits each in order. A task that ended abnormally stops the drain:
  // the rest are released unawaited and the fault is given back.
  boost::asio::awaitable<std::expected<void, std::string>> drain();

 private:
  std::mutex mutex_;
  std::vector<RunTaskHandle> handles_;
};

}  // namespace qw::app
