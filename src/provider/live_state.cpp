/*
 * Implements a watch channel: senders overwrite one shared value, and receivers compare version
 * numbers to learn whether they have seen it. Publishing raises the version and wakes the
 * registered signals under the channel's lock. A waiting receiver then rechecks the version and
 * the closed flag itself, so a wake is only a hint to look again. Senders are counted, and the
 * count reaching zero closes the channel.
 */
#include "provider/live_state.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "provider/wake_signal.h"

namespace qw::provider {

namespace detail {

// The mutex guards the other members. The waiters are raw pointers to signals living inside
// running changed() calls, so each must be removed before its signal is destroyed.
struct LiveStateChannel {
  mutable std::shared_mutex mutex;
  records::LiveRunState value;
  std::uint64_t version = 0;  // one more per publication; what receivers compare against
  // Starts at 1 for the sender that creates the channel; copies add to it, moves leave it alone.
  std::size_t senders = 1;
  bool closed = false;
  std::vector<WakeSignal*> waiters;  // the receivers waiting right now
};

}  // namespace detail

namespace {

// Under the lock, since a receiver unregisters (and drops its signal) under it; a wake never blocks.
void wake_all(const detail::LiveStateChannel& channel) {
  for (WakeSignal* waiter : channel.waiters) waiter->wake();
}

}  // namespace

LiveStateSender::LiveStateSender(records::Run initial) : channel_(std::make_shared<detail::LiveStateChannel>()) {
  channel_->value.run = std::move(initial);
}

LiveStateSender::LiveStateSender(const LiveStateSender& other) : channel_(other.channel_) {
  std::unique_lock lock(channel_->mutex);
  ++channel_->senders;
}

LiveStateSender& LiveStateSender::operator=(const LiveStateSender& other) {
  if (this != &other) {
    // The copy adds its count before the old channel is released, and the move then takes that
    // count over: for two senders on one channel it goes 2, 3, 2.
    LiveStateSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

LiveStateSender::LiveStateSender(LiveStateSender&& other) noexcept : channel_(std::move(other.channel_)) {}

LiveStateSender& LiveStateSender::operator=(LiveStateSender&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

LiveStateSender::~LiveStateSender() { release(); }

void LiveStateSender::release() {
  // A moved-from sender has no channel and no longer counts.
  if (!channel_) return;
  std::unique_lock lock(channel_->mutex);
  if (--channel_->senders == 0) {
    channel_->closed = true;
    wake_all(*channel_);
  }
  channel_.reset();
}

records::LiveRunState LiveStateSender::current() const {
  std::shared_lock lock(channel_->mutex);
  return channel_->value;
}

LiveStateReceiver LiveStateSender::subscribe() const {
  std::shared_lock lock(channel_->mutex);
  // The version is read under the lock: a receiver made after three publications starts at 3 and
  // waits for 4.
  return LiveStateReceiver(channel_, channel_->version);
}

void publish_live_state(LiveStateSender& sender, const records::Run& run) {
  detail::LiveStateChannel& channel = *sender.channel_;
  std::unique_lock lock(channel.mutex);
  channel.value.sequence += 1;
  channel.value.run = run;
  channel.version += 1;
  wake_all(channel);
}

LiveStateReceiver::LiveStateReceiver(std::shared_ptr<detail::LiveStateChannel> channel, std::uint64_t seen_version)
    : channel_(std::move(channel)), seen_version_(seen_version) {}

LiveStateReceiver::LiveStateReceiver(LiveStateReceiver&&) noexcept = default;

LiveStateReceiver::~LiveStateReceiver() = default;

records::LiveRunState LiveStateReceiver::current() {
  std::shared_lock lock(channel_->mutex);
  seen_version_ = channel_->version;
  return channel_->value;
}

boost::asio::awaitable<bool> LiveStateReceiver::changed() {
  WakeSignal signal(co_await boost::asio::this_coro::executor);
  // Registered before the first look, so a publication in between is never missed.
  {
    std::unique_lock lock(channel_->mutex);
    channel_->waiters.push_back(&signal);
  }
  // Declared after the signal, so it is destroyed first and takes the pointer out on every way out
  // of the coroutine, cancellation included.
  struct Unregister {
    detail::LiveStateChannel& channel;
    WakeSignal* signal;
    ~Unregister() {
      std::unique_lock lock(channel.mutex);
      std::erase(channel.waiters, signal);
    }
  } unregister{*channel_, &signal};

  for (;;) {
    {
      std::shared_lock lock(channel_->mutex);
      // Checked before the closed flag so that a last value published just before closing is still
      // reported. The seen version stays as it is here; until current() is called, another
      // changed() completes true at once.
      if (channel_->version > seen_version_) co_return true;
      if (channel_->closed) co_return false;
    }
    // The lock's scope has ended by now, so publishers are not blocked while this coroutine is
    // suspended.
    if (!co_await signal.wait()) co_return false;
  }
}

}  // namespace qw::provider
