#pragma once

// Shared by the server and its connection implementations; not part of the library's interface.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/body_budget.h"
#include "http/server.h"

namespace qw::http::detail {

// The server's side of one open connection. Touched only on the connection's event loop.
struct ConnectionControl {
  bool stopping = false;
  // Set by the connection while it may be interrupted (idle, or an HTTP/2 session): asks it to
  // finish. Called on the connection's event loop after `stopping` is set.
  std::function<void()> interrupt;
};

// What every connection of one server shares.
struct ServerContext {
  Handler handler;
  Limits limits;
  std::shared_ptr<BodyBudget> budget;
};

// Limits that protect the server from slow or hostile clients.
inline constexpr std::size_t kHeaderLimit = 64 * 1024;
inline constexpr int kIdleSeconds = 75;       // a keep-alive connection waiting for a request
inline constexpr int kHeaderSeconds = 30;     // from the first byte of a request to its blank line
inline constexpr int kTransferSeconds = 60;   // without progress while writing
// What a request whose body did not arrive within Limits::body_time is told.
inline constexpr std::string_view kBodyTimeoutMessage = "request body timed out";
// What a request whose body was still waiting for the budget when the server stopped is told.
inline constexpr std::string_view kStoppingMessage = "server is stopping";

// Puts the handler's answer from the head alone into `answer`; false when the request goes on to
// its body and the handler.
inline bool answer_from_head(const Handler& handler, const Request& head, Response& answer) {
  if (!handler.answer_head) return false;
  auto given = handler.answer_head(head);
  if (!given) return false;
  answer = std::move(*given);
  return true;
}

// Serves one accepted connection until it closes. Runs on the socket's executor (one thread).
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket,
                                              std::shared_ptr<const ServerContext> server,
                                              std::shared_ptr<ConnectionControl> control);

// Continues a connection whose first bytes (`received`, the preface included) are HTTP/2.
boost::asio::awaitable<void> serve_http2(boost::asio::ip::tcp::socket socket, std::string received,
                                         std::shared_ptr<const ServerContext> server,
                                         std::shared_ptr<ConnectionControl> control);

// The value of a Date header for now, formatted once a second on each thread. Valid until the
// calling thread's next call.
std::string_view http_date_now();

}  // namespace qw::http::detail
