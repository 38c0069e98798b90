#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "records/run.h"

// The single-value watch channel through which a live run's newest state reaches its readers.
namespace qw::provider {

namespace detail {
struct LiveStateChannel;
}

class LiveStateReceiver;

// A sending side. Copies share the channel; the channel closes when the last sending side is
// dropped, which every receiver learns after it has seen the value published last.
class LiveStateSender {
 public:
  // A new channel holding {sequence 0, initial}.
  explicit LiveStateSender(records::Run initial);
  LiveStateSender(const LiveStateSender& other);
  LiveStateSender& operator=(const LiveStateSender& other);
  LiveStateSender(LiveStateSender&& other) noexcept;
  LiveStateSender& operator=(LiveStateSender&& other) noexcept;
  ~LiveStateSender();

  // A copy of the current value, taken under the channel's read lock.
  records::LiveRunState current() const;
  // A receiver positioned at the current value: its first wait waits for a newer one.
  LiveStateReceiver subscribe() const;

 private:
  friend void publish_live_state(LiveStateSender& sender, const records::Run& run);
  void release();
  std::shared_ptr<detail::LiveStateChannel> channel_;
};

// Replaces the channel's value by {previous sequence + 1, a copy of `run`} under the channel's
// lock and wakes every receiver, whether or not any is attached.
void publish_live_state(LiveStateSender& sender, const records::Run& run);

// A receiving side; one coroutine at a time waits on it. Readers that fall behind see only the
// newest value: publications between two reads coalesce.
class LiveStateReceiver {
 public:
  LiveStateReceiver(LiveStateReceiver&&) noexcept;
  LiveStateReceiver& operator=(LiveStateReceiver&&) = delete;
  ~LiveStateReceiver();

  // A copy of the current value; it becomes the value this receiver has seen.
  records::LiveRunState current();
  // Completes true once a value newer than the one last seen is there (read it with `current`),
  // false once the channel has closed with nothing newer, or when the waiting is cancelled.
  boost::asio::awaitable<bool> changed();

 private:
  friend class LiveStateSender;
  LiveStateReceiver(std::shared_ptr<detail::LiveStateChannel> channel, std::uint64_t seen_version);

  std::shared_ptr<detail::LiveStateChannel> channel_;
  std::uint64_t seen_version_ = 0;
};

}  // namespace qw::provider
