#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/message.h"

// Server-sent events: the event-stream format and an answer that streams events as they are made.
namespace qw::http {

// One event: "event: {event}", then "id: {id}" when given, then one "data: " line per line of
// `data`, then the empty line.
std::string format_sse_event(std::string_view event, std::optional<std::string_view> id, std::string_view data);

// The keep-alive comment: a line holding only ":", then the empty line.
inline constexpr std::string_view kSseKeepAlive = ":\n\n";

// What an event stream follows: a current item and a way to learn that it changed.
class EventFeed {
 public:
  virtual ~EventFeed() = default;
  // The framed event text of the current item; it becomes the item last delivered.
  virtual std::string current_event() = 0;
  // Completes true once an item newer than the one last delivered is there, false when the feed
  // has ended. May be cancelled (the keep-alive does that); a cancelled wait changes nothing.
  virtual boost::asio::awaitable<bool> changed() = 0;
};

// 200 with "content-type: text/event-stream" and "cache-control: no-cache". The body gives the
// feed's current item at once, then each change (items in between are skipped), and ends with
// the feed. After `keep_alive` without anything sent, it sends kSseKeepAlive; every event or
// keep-alive restarts the interval. Each piece is handed to the transport as soon as it is made;
// a client that goes away drops the body and its feed.
Response event_stream_response(std::unique_ptr<EventFeed> feed, std::chrono::milliseconds keep_alive);

}  // namespace qw::http
