/*
 * Tests the server-sent-event answer built from an EventFeed, and the text framing of a single
 * event. A feed with a timed schedule is handed to event_stream_response(), and the body is pulled
 * piece by piece on a private io_context until next() yields nothing. The feed's current_event()
 * sets the time that changed() then waits for, so an event has to be taken before the wait for its
 * successor.
 */
#include "http/event_stream.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

namespace qw::http {
namespace {

using namespace std::chrono_literals;

// Items "e0", "e1", ...: each changes `change_after` after the previous was delivered, until
// `items` ran out. A cancelled wait keeps the time of the change.
class TimedFeed : public EventFeed {
 public:
  TimedFeed(int items, std::chrono::milliseconds change_after) : items_(items), change_after_(change_after) {}

  std::string current_event() override {
    // changed() builds a new timer on each call, but from this stored absolute time. With a change
    // after 400 ms, a wait begun again at 300 ms has about 100 ms left, not another 400.
    due_ = std::chrono::steady_clock::now() + change_after_;
    return format_sse_event("e", std::to_string(delivered_++), "d");
  }
  boost::asio::awaitable<bool> changed() override {
    // With items_ = 2 the count reaches 2 once the second event is delivered, so the next call
    // reports the end of the feed without arming a timer.
    if (delivered_ >= items_) co_return false;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, due_);
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return true;
  }

 private:
  int items_;
  std::chrono::milliseconds change_after_;
  std::chrono::steady_clock::time_point due_;
  int delivered_ = 0;
};

// Every piece of the body until its end.
std::vector<std::string> pieces_of(Response response) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> pieces;
        while (auto piece = co_await response.stream->next()) pieces.push_back(*piece);
        co_return pieces;
      },
      boost::asio::use_future);
  // The coroutine refers to the local `response`, so it has to finish inside this function. run()
  // returns when no work is left, and get() then rethrows whatever the coroutine threw.
  io.run();
  return done.get();
}

TEST(EventStream, TheAnswerCarriesTheEventStreamHeaders) {
  Response response = event_stream_response(std::make_unique<TimedFeed>(1, 1ms), 1s);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.get("content-type"), "text/event-stream");
  EXPECT_EQ(response.headers.get("cache-control"), "no-cache");
  EXPECT_FALSE(response.headers.contains("content-length"));
  EXPECT_EQ(pieces_of(std::move(response)), std::vector<std::string>{"event: e\nid: 0\ndata: d\n\n"});
}

TEST(EventStream, AQuietFeedGetsKeepAlivesBetweenItsEvents) {
  // The change comes 400 ms after the first event, keep-alives every 150 ms: two in between.
  auto pieces = pieces_of(event_stream_response(std::make_unique<TimedFeed>(2, 400ms), 150ms));
  EXPECT_EQ(pieces, (std::vector<std::string>{"event: e\nid: 0\ndata: d\n\n", ":\n\n", ":\n\n",
                                              "event: e\nid: 1\ndata: d\n\n"}));
}

TEST(EventStream, EventsAreFramedFieldByField) {
  EXPECT_EQ(format_sse_event("progress", "7", "{}"), "event: progress\nid: 7\ndata: {}\n\n");
  EXPECT_EQ(format_sse_event("error", std::nullopt, "状态序列化失败"), "event: error\ndata: 状态序列化失败\n\n");
  // A raw line break would end the field, so each line of the data gets its own "data: " prefix.
  EXPECT_EQ(format_sse_event("x", std::nullopt, "a\nb"), "event: x\ndata: a\ndata: b\n\n");
}

}  // namespace
}  // namespace qw::http
