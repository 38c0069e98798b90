#pragma once

#include <exception>
#include <expected>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "error/api_error.h"

namespace qw::error {

// Runs `work` (a callable owning what it needs, whose result can hold an ApiError) on a thread
// of `pool` and resumes the awaiting coroutine on its own executor with the result. An exception
// of `work` is a failed task: internal_error_from_join.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_pool_task(boost::asio::thread_pool::executor_type pool,
                                                                  Work work) {
  using Result = std::invoke_result_t<Work&>;
  // A named task: g++ 12 destroys lambda temporaries made inside a co_await expression twice.
  auto task = [work = std::move(work)]() mutable -> boost::asio::awaitable<Result> { co_return work(); };
  try {
    co_return co_await boost::asio::co_spawn(pool, std::move(task), boost::asio::use_awaitable);
  } catch (const std::exception& failure) {
    co_return std::unexpected(internal_error_from_join(failure.what()));
  }
}

}  // namespace qw::error
