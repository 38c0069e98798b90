/*
 * Runs an http::Server on a loopback port chosen by the system, on threads of its own, for the
 * life of a TestServer. The constructor binds before it starts any thread, so the port is known
 * once it returns. A stop request travels through a channel to the awaitable given to serve, and
 * the end of serve fulfils the promise that wait_stopped watches.
 */
#include "support/test_server.h"

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qw::test {

namespace asio = boost::asio;
using StopChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct TestServer::Impl {
  asio::io_context io;
  // Keeps io.run() from returning while there is nothing to do.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  // The one buffered slot holds a stop sent before anyone is receiving.
  StopChannel stop_channel{io, 1};
  std::uint16_t port = 0;
  std::promise<void> stopped;
  std::future<void> stopped_future = stopped.get_future();
  std::vector<std::thread> threads;
};

namespace {

asio::awaitable<void> wait_for_stop(StopChannel& channel) {
  co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

TestServer::TestServer(http::Handler handler, int threads, http::Limits limits) : impl_(std::make_unique<Impl>()) {
  auto server = http::Server::bind(impl_->io, "127.0.0.1", 0);
  if (!server) throw std::runtime_error("bind failed: " + server.error());
  impl_->port = server->port();
  auto shared = std::make_shared<http::Server>(std::move(*server));
  Impl* impl = impl_.get();
  // The completion handler ignores the exception, so wait_stopped reports true however serve
  // ended.
  asio::co_spawn(
      impl_->io,
      [shared, impl, limits, handler = std::move(handler)]() mutable -> asio::awaitable<void> {
        co_await shared->serve(std::move(handler), wait_for_stop(impl->stop_channel), limits);
      },
      [impl](std::exception_ptr) { impl->stopped.set_value(); });
  for (int i = 0; i < threads; ++i) impl_->threads.emplace_back([impl] { impl->io.run(); });
}

TestServer::~TestServer() {
  stop();
  // Gives serve time to finish before io.stop() makes the threads return regardless.
  wait_stopped(std::chrono::seconds(10));
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t TestServer::port() const { return impl_->port; }

void TestServer::stop() { impl_->stop_channel.try_send(boost::system::error_code{}); }

bool TestServer::wait_stopped(std::chrono::milliseconds timeout) {
  return impl_->stopped_future.wait_for(timeout) == std::future_status::ready;
}

}  // namespace qw::test
