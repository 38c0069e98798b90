#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/message.h"

namespace boost::asio {
class io_context;
}

namespace qw::http {

// What the server calls for each request. Both members are called concurrently from the
// runtime's threads, so they must not mutate shared state without their own synchronisation.
struct Handler {
  // The largest body the server collects for a request with this head (method, target, headers;
  // no body yet). A larger body is not collected: the request is handled with
  // BodyState::over_limit at once, from a declared length over the limit or as soon as the bytes
  // pass it, and the rest of the body is dropped as after any answer that comes before its end.
  std::function<std::uint64_t(const Request& head)> body_limit;
  // The request is the caller's: it stays in place, unchanged by anyone else, until the answer is
  // complete, so the layers pass it on by reference instead of moving it from frame to frame.
  std::function<boost::asio::awaitable<Response>(Request&&)> handle;
  // The answer that the head alone settles, or none; asked before body_limit and before any of the
  // body is read. A request answered so never reaches `handle`, and the rest of its body is dropped
  // as after any answer that comes before the body's end. Unset: no head is answered so.
  std::function<std::optional<Response>(const Request& head)> answer_head;
};

// Bounds on what clients may hold of the server.
struct Limits {
  // How long a request body may take to arrive once the server reads it (the whole body, not each
  // read); also how long an HTTP/2 answer may wait for its client to open the flow-control window,
  // and how long an HTTP/2 stream answered before its request ended stays open for the rest of it.
  std::chrono::seconds body_time{60};
  // Bytes of request bodies buffered at once across all connections and streams (see
  // BodyBudget); 0 for no such bound.
  std::uint64_t body_budget = 0;
};

// An HTTP server on one listening TCP socket: HTTP/1.1 (and 1.0), and HTTP/2 for clients that
// open with the prior-knowledge preface. The listener runs on the io_context given to bind();
// connections are served on the server's own event loops, a thread each, which run
// until the Server is destroyed (so work a handler leaves running can still finish after serve()
// returns). Handlers therefore run on those threads.
class Server {
 public:
  // Resolves `host` (a literal address, an address in brackets, or a name for the system
  // resolver) and listens on the first resolved address that accepts a listening socket. The
  // failure text is the resolver's, the last bind attempt's, or "could not resolve to any
  // address" when the name resolves to nothing. Port 0 picks a free port (see port()).
  static std::expected<Server, std::string> bind(boost::asio::io_context& io, std::string_view host,
                                                 std::uint16_t port);

  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();

  // The port actually bound.
  std::uint16_t port() const;

  // Accepts and serves connections until `shutdown_signal` completes. Then it closes the listener,
  // closes idle keep-alive connections and those still sending a request head at once, refuses
  // HTTP/2 streams whose request has not fully arrived (REFUSED_STREAM, so clients may retry),
  // answers an HTTP/1 body still waiting for the budget as failed and one still arriving as failed
  // after a second without bytes, lets every other connection finish the requests it is serving and
  // close, and completes when the last connection has closed. So a silent client never holds the
  // stop. A failed accept never ends serving. Call at most once.
  boost::asio::awaitable<void> serve(Handler handler, boost::asio::awaitable<void> shutdown_signal,
                                     Limits limits = {});

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::http
