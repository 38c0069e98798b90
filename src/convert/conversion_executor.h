#pragma once

#include <cstddef>
#include <expected>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "error/api_error.h"
#include "error/pool_task.h"
#include "util/memory_return.h"

namespace qw::convert {

// The threads conversions run on: a fixed number of their own, apart from the I/O threads and
// from the pool that does database work, so that slow conversions only wait for each other and
// never hold up database requests. Work beyond the thread count waits its turn. Thread-safe.
class ConversionExecutor {
 public:
  explicit ConversionExecutor(std::size_t threads) : pool_(threads) {}
  ConversionExecutor(const ConversionExecutor&) = delete;
  ConversionExecutor& operator=(const ConversionExecutor&) = delete;
  ~ConversionExecutor() { pool_.join(); }

  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
  // Waits for the work already queued; called at shutdown before the I/O context goes.
  void join() { pool_.join(); }

 private:
  boost::asio::thread_pool pool_;
};

// Runs `work` (a callable owning what it needs) on the executor and resumes the awaiting
// coroutine on its own executor with the result. An exception of `work` is a failed task:
// internal_error_from_join. When the work is done, failed or thrown, and it is gone with what it
// owned, the pages its freed blocks occupy go back to the system (util::hand_back_freed_memory): a
// conversion makes millions of small blocks (cells, texts, relationships) below the mapping
// threshold, and this thread's arena would otherwise keep them resident for good. What the result
// holds goes back with the route's own hand-back once it has answered.
template <class Work>
boost::asio::awaitable<std::expected<std::invoke_result_t<Work&>, error::ApiError>> run_conversion(
    ConversionExecutor& executor, Work work) {
  using Result = std::expected<std::invoke_result_t<Work&>, error::ApiError>;
  // Named, not a temporary: g++ 12 destroys lambda temporaries made inside a co_await expression twice.
  auto wrapped = [work = std::move(work)]() mutable -> Result {
    util::HandBackOnExit hand_back;
    Work done = std::move(work);  // destroyed before the hand-back, with what it owned
    return done();
  };
  co_return co_await error::run_pool_task(executor.executor(), std::move(wrapped));
}

}  // namespace qw::convert
