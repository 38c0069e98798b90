/*
 * Carries wakes to a waiting coroutine through a channel with a single slot, so a burst of wakes
 * leaves at most one entry behind.
 */
#include "provider/wake_signal.h"

#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qw::provider {

struct WakeSignal::Impl {
  // One buffered slot: a wake that finds it full is already pending.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
  explicit Impl(boost::asio::any_io_executor executor) : channel(std::move(executor), 1) {}
};

WakeSignal::WakeSignal(boost::asio::any_io_executor executor) : impl_(std::make_unique<Impl>(std::move(executor))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
WakeSignal::~WakeSignal() = default;

void WakeSignal::wake() { impl_->channel.try_send(boost::system::error_code{}); }

boost::asio::awaitable<bool> WakeSignal::wait() {
  // as_tuple hands a cancellation back as an error code instead of throwing it.
  auto [error] = co_await impl_->channel.async_receive(boost::asio::experimental::as_tuple(boost::asio::use_awaitable));
  co_return !error;
}

}  // namespace qw::provider
