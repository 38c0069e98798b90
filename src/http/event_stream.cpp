/*
 * Frames server-sent events and streams a feed as an answer's body. event_stream_response moves
 * the feed into a body source, whose next() the connection calls for one piece at a time. A piece
 * is an event or a keep-alive; none ends the body.
 */
#include "http/event_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qw::http {
namespace {

class EventStreamBody : public BodySource {
 public:
  EventStreamBody(std::unique_ptr<EventFeed> feed, std::chrono::milliseconds keep_alive)
      : feed_(std::move(feed)), keep_alive_(keep_alive) {}

  boost::asio::awaitable<std::optional<std::string>> next() override {
    using namespace boost::asio::experimental::awaitable_operators;
    if (!started_) {
      started_ = true;
      co_return feed_->current_event();
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, keep_alive_);
    // The first to finish cancels the other: index 0 holds the feed's bool, index 1 means the
    // timer ran out.
    auto woken = co_await (feed_->changed() || timer.async_wait(boost::asio::use_awaitable));
    if (woken.index() == 1) co_return std::string(kSseKeepAlive);
    if (!std::get<0>(woken)) co_return std::nullopt;
    co_return feed_->current_event();
  }

 private:
  std::unique_ptr<EventFeed> feed_;
  std::chrono::milliseconds keep_alive_;
  bool started_ = false;
};

}  // namespace

std::string format_sse_event(std::string_view event, std::optional<std::string_view> id, std::string_view data) {
  std::string text = "event: ";
  text += event;
  text += '\n';
  if (id) {
    text += "id: ";
    text += *id;
    text += '\n';
  }
  // For example, "a\nb" gives "data: a\ndata: b\n", and empty data still gives one "data: " line.
  for (;;) {
    std::size_t end = data.find('\n');
    text += "data: ";
    text += data.substr(0, end);
    text += '\n';
    // Leaves before npos + 1 wraps to 0, which would repeat the last line forever.
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  text += '\n';
  return text;
}

Response event_stream_response(std::unique_ptr<EventFeed> feed, std::chrono::milliseconds keep_alive) {
  Response response;
  response.status = 200;
  response.headers.add("content-type", "text/event-stream");
  response.headers.add("cache-control", "no-cache");
  // With no content-length set, HTTP/1.1 sends this body chunked.
  response.stream = std::make_shared<EventStreamBody>(std::move(feed), keep_alive);
  return response;
}

}  // namespace qw::http
