#include "http/server.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/connection.h"
#include "http/date.h"
#include "util/log.h"

namespace qw::http {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Open connections, so that the stop can ask each to finish and wait for the last to close.
class ConnectionSet {
 public:
  explicit ConnectionSet(asio::any_io_executor executor) : all_closed_(executor, 1) {}

  // Registers a connection; gives 0 once the stop has begun (the caller then drops it).
  std::uint64_t open(asio::any_io_executor executor, std::shared_ptr<detail::ConnectionControl> c) {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    std::uint64_t id = ++last_id_;
    open_.emplace(id, Entry{std::move(executor), std::move(c)});
    return id;
  }

  void closed(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    open_.erase(id);
    if (stopping_ && open_.empty()) all_closed_.try_send(error_code{});
  }

  void stop_all() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, entry] : open_) {
      asio::post(entry.executor, [control = entry.control] {
        control->stopping = true;
        if (control->interrupt) control->interrupt();
      });
    }
    if (open_.empty()) all_closed_.try_send(error_code{});
  }

  asio::awaitable<void> wait_all_closed() { co_await all_closed_.async_receive(kUseTuple); }

 private:
  struct Entry {
    asio::any_io_executor executor;
    std::shared_ptr<detail::ConnectionControl> control;
  };
  std::mutex mutex_;
  bool stopping_ = false;
  std::uint64_t last_id_ = 0;
  std::unordered_map<std::uint64_t, Entry> open_;
  asio::experimental::concurrent_channel<void(error_code)> all_closed_;
};

// Failures that concern only the connection being accepted; the listener itself is fine.
bool is_connection_error(const error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_refused ||
         ec == asio::error::connection_reset || ec == asio::error::timed_out ||
         ec == asio::error::host_unreachable || ec == asio::error::network_unreachable;
}

// Connections are spread over single-threaded event loops: a single io_context run by many
// threads spends most of its time handing work between them under one lock. Each connection
// stays on its loop, so its coroutine needs no strand.
class Lanes {
 public:
  explicit Lanes(unsigned count) {
    for (unsigned lane_idx = 0; lane_idx < count; ++lane_idx) {
      auto& lane = lanes_.emplace_back(std::make_unique<Lane>());
      lane->thread = std::thread([io = &lane->io] { io->run(); });
    }
  }
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;
  ~Lanes() {
    for (auto& lane : lanes_) {
      lane->work.reset();
      lane->io.stop();
    }
    for (auto& lane : lanes_) lane->thread.join();
  }

  asio::io_context& next() {
    auto& lane = lanes_[next_++ % lanes_.size()];
    return lane->io;
  }

 private:
  struct Lane {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::size_t next_ = 0;  // only the accept loop touches it
};

// Half the processors: the other half stays free for the blocking pool and the kernel's network
// work. With a loop on every processor, the loops and the pool's threads take processors from
// each other, and every hand-over between them becomes the wake-up of a descheduled thread.
unsigned default_lane_count() { return std::max(1u, (std::thread::hardware_concurrency() + 1) / 2); }

}  // namespace

struct Server::Impl {
  asio::io_context& io;
  tcp::acceptor acceptor;
  // Declared last: destroyed first, so connection tasks end before the acceptor goes.
  std::unique_ptr<Lanes> lanes;

  asio::awaitable<void> accept_loop(std::shared_ptr<const detail::ServerContext> server,
                                    std::shared_ptr<ConnectionSet> connections) {
    bool failing = false;  // within a burst of failed accepts, which is logged once
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(lanes->next(), kUseTuple);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) {
        if (is_connection_error(ec)) continue;
        if (!failing) {
          util::log_event(util::LogLevel::warn, util::kServerTarget, "accepting connections failed",
                          {{"error", ec.message()}});
        }
        failing = true;
        // Out of descriptors or memory: give the system a moment instead of spinning.
        asio::steady_timer pause(io, std::chrono::seconds(1));
        auto [wait_ec] = co_await pause.async_wait(kUseTuple);
        if (wait_ec) co_return;
        continue;
      }
      failing = false;
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto control = std::make_shared<detail::ConnectionControl>();
      auto executor = socket.get_executor();
      std::uint64_t id = connections->open(executor, control);
      if (id == 0) continue;
      asio::co_spawn(executor, detail::serve_connection(std::move(socket), server, control),
                     [connections, id](std::exception_ptr) { connections->closed(id); });
    }
  }

  // Accepts until the signal, then stops the connections and waits for the last to close.
  asio::awaitable<void> accept_until(std::shared_ptr<const detail::ServerContext> server,
                                     asio::awaitable<void> shutdown_signal) {
    using namespace asio::experimental::awaitable_operators;
    auto connections = std::make_shared<ConnectionSet>(co_await asio::this_coro::executor);
    co_await (accept_loop(server, connections) || std::move(shutdown_signal));
    error_code ignored;
    acceptor.close(ignored);
    connections->stop_all();
    co_await connections->wait_all_closed();
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

std::expected<Server, std::string> Server::bind(asio::io_context& io, std::string_view host,
                                                std::uint16_t port) {
  std::string name(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  tcp::resolver resolver(io);
  error_code ec;
  auto results = resolver.resolve(name, std::to_string(port), tcp::resolver::numeric_service, ec);
  if (ec) return std::unexpected(ec.message());
  if (results.empty()) return std::unexpected(std::string("could not resolve to any address"));
  std::string last_failure;
  for (const auto& entry : results) {
    tcp::acceptor acceptor(io);
    acceptor.open(entry.endpoint().protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(entry.endpoint(), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      last_failure = ec.message();
      continue;
    }
    return Server(std::make_unique<Impl>(Impl{io, std::move(acceptor), nullptr}));
  }
  return std::unexpected(last_failure);
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

asio::awaitable<void> Server::serve(Handler handler, asio::awaitable<void> shutdown_signal, Limits limits) {
  auto context = std::make_shared<const detail::ServerContext>(
      detail::ServerContext{std::move(handler), limits, BodyBudget::create(limits.body_budget)});
  impl_->lanes = std::make_unique<Lanes>(default_lane_count());
  // On a strand of its own: the stop cancels the accept from the thread that saw the signal, and
  // on a multi-threaded io_context that could race with the accept loop and lose the cancellation.
  auto strand = asio::make_strand(impl_->io);
  co_await asio::co_spawn(strand, impl_->accept_until(std::move(context), std::move(shutdown_signal)),
                          asio::use_awaitable);
}

namespace detail {

std::string_view http_date_now() {
  thread_local std::time_t formatted_at = -1;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != formatted_at) {
    text = format_http_date(now);
    formatted_at = now;
  }
  return text;
}

}  // namespace detail

}  // namespace qw::http
