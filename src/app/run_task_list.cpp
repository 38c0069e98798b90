#include "app/run_task_list.h"

namespace qw::app {

void RunTaskHandle::finish(std::optional<std::string> fault) {
  {
    std::lock_guard lock(state_->mutex);
    state_->fault = std::move(fault);
  }
  state_->ended.set();
}

boost::asio::awaitable<std::optional<std::string>> RunTaskHandle::wait() const {
  co_await state_->ended.wait();
  std::lock_guard lock(state_->mutex);
  co_return state_->fault;
}

void RunTaskList::append(RunTaskHandle handle) {
  std::lock_guard lock(mutex_);
  handles_.push_back(std::move(handle));
}

boost::asio::awaitable<std::expected<void, std::string>> RunTaskList::drain() {
  // No handler is left by the time the stop drains, so taking the list once is enough: nothing
  // can append behind us.
  std::vector<RunTaskHandle> handles;
  {
    std::lock_guard lock(mutex_);
    handles.swap(handles_);
  }
  for (std::size_t task_idx = 0; task_idx < handles.size(); ++task_idx) {
    auto fault = co_await handles[task_idx].wait();
    if (fault) co_return std::unexpected("run task " + std::to_string(task_idx + 1) + " failed: " + *fault);
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace qw::app
