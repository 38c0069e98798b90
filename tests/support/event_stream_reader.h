#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qw::test {

// One event as received: its fields and when its blank line arrived. A comment-only block (the
// keep-alive) has the name ":".
struct ReceivedEvent {
  std::string name;
  std::optional<std::string> id;
  std::string data;
  std::chrono::steady_clock::time_point arrived;
};

// A GET of an event stream on 127.0.0.1, read on a thread of its own as the bytes arrive. The
// destructor aborts the transfer when it is still running.
class EventStreamReader {
 public:
  EventStreamReader(std::uint16_t port, std::string target);
  ~EventStreamReader();
  EventStreamReader(const EventStreamReader&) = delete;
  EventStreamReader& operator=(const EventStreamReader&) = delete;

  // True once the response has ended (the server completed or closed it), false on timeout.
  bool wait_ended(std::chrono::milliseconds timeout);
  // True once at least `count` events have arrived, false on timeout.
  bool wait_events(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<ReceivedEvent> events() const;
  long status() const;
  // The value of the first header of that (lower-case) name.
  std::optional<std::string> header(const std::string& name) const;
  // The whole body received so far, byte for byte.
  std::string body() const;
  // True when the transfer ended with the body complete (the last chunk arrived).
  bool completed() const;

 private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, long, long, long, long);
  void parse_blocks();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string body_;
  std::size_t parsed_ = 0;
  std::vector<ReceivedEvent> events_;
  std::vector<std::pair<std::string, std::string>> headers_;
  long status_ = 0;
  bool ended_ = false;
  bool completed_ = false;
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

}  // namespace qw::test
