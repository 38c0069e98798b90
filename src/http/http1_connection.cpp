#include "http/connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace qw::http::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// What a closing connection still reads and discards (an unread request body) so that the
// client sees the answer instead of a reset.
constexpr std::size_t kLingerBytes = 4 * 1024 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(2);

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";

std::string chunk_size_line(std::size_t size) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%zx\r\n", size);
  return std::string(text, static_cast<std::size_t>(n));
}

enum class After { keep_alive, close, drain_and_close };

using Clock = std::chrono::steady_clock;

// The time limit of the connection's current read or write, checked once a second by a watcher
// on the connection's strand. Arming it is a store, where a timer per operation would cost system
// calls and an extra completion for every read and write.
class Deadline {
 public:
  explicit Deadline(tcp::socket& socket) : socket_(socket), timer_(socket.get_executor()) {}

  template <class Duration>
  void arm(Duration limit) {
    arm_until(Clock::now() + limit);
  }
  void arm_until(Clock::time_point at) {
    at_ = at;
    expired_ = false;
  }
  void disarm() { at_ = Clock::time_point::max(); }
  // Whether the limit last armed ran out (and cancelled the socket's operation).
  bool expired() const { return expired_; }
  // REQUIRES: called before the socket goes away.
  void stop() {
    stopped_ = true;
    timer_.cancel();
  }

  static asio::awaitable<void> watch(std::shared_ptr<Deadline> self) {
    while (!self->stopped_) {
      self->timer_.expires_after(std::chrono::seconds(1));
      co_await self->timer_.async_wait(kUseTuple);
      if (self->stopped_) break;
      if (Clock::now() >= self->at_) {
        self->at_ = Clock::time_point::max();
        self->expired_ = true;
        boost::system::error_code ignored;
        self->socket_.cancel(ignored);  // the pending operation fails and the connection closes
      }
    }
  }

 private:
  tcp::socket& socket_;
  asio::steady_timer timer_;
  Clock::time_point at_ = Clock::time_point::max();
  bool expired_ = false;
  bool stopped_ = false;
};

struct Conn {
  explicit Conn(tcp::socket s)
      : socket(std::move(s)), deadline(std::make_shared<Deadline>(socket)) {
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);  // a write that would wait says so (write_all)
    asio::co_spawn(socket.get_executor(), Deadline::watch(deadline), asio::detached);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { deadline->stop(); }

  tcp::socket socket;
  std::shared_ptr<Deadline> deadline;
  std::string head;  // the answer head being written, kept so its memory serves every request
  // The request being read. Here rather than in serve_one's frame, which it would make too large
  // for the event loop to reuse from one request to the next.
  std::optional<bhttp::request_parser<bhttp::empty_body>> parser;
};

bool no_body_status(std::uint16_t status) { return status < 200 || status == 204 || status == 304; }

bool is_parse_error(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// RFC 9112 §6.3: the body of a request with Transfer-Encoding is framed by chunked coding, which
// must be its last coding and may be applied once. Anything else leaves the body's end unknown,
// so its bytes would be read as another request.
bool has_unusable_framing(const bhttp::fields& head) {
  bool present = false;
  bool chunked_last = false;
  int chunked_count = 0;
  for (const auto& field : head) {
    if (field.name() != bhttp::field::transfer_encoding) continue;
    present = true;
    std::string_view rest = field.value();
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view coding = trim_spaces(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (coding.empty()) continue;
      chunked_last = iequals(coding, "chunked");
      if (chunked_last) ++chunked_count;
    }
  }
  return present && !(chunked_last && chunked_count == 1);
}

bool expects_continue(const Request& req) {
  auto expect = req.headers.get("expect");
  return req.version == Version::http_1_1 && expect && iequals(*expect, "100-continue");
}

void append_status_line(std::string& out, Version version, std::uint16_t status) {
  out += version == Version::http_1_0 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason_phrase(status);
  out += "\r\n";
}

// One growth and plain copies: this runs for every field of every answer.
void append_field(std::string& out, std::string_view name, std::string_view value) {
  std::size_t at = out.size();
  out.resize(at + name.size() + value.size() + 4);
  char* end = std::copy(name.begin(), name.end(), out.data() + at);
  *end++ = ':';
  *end++ = ' ';
  end = std::copy(value.begin(), value.end(), end);
  *end++ = '\r';
  *end = '\n';
}

// Up to three buffers for one write; empty ones send nothing. Built outside the coroutines: g++ 12
// cannot keep an initializer list's array in a coroutine frame.
using WriteBuffers = std::array<asio::const_buffer, 3>;
WriteBuffers buffers_of(asio::const_buffer a, asio::const_buffer b = {}, asio::const_buffer c = {}) {
  return WriteBuffers{a, b, c};
}

// `buffers` without their first `written` bytes.
WriteBuffers unwritten(WriteBuffers buffers, std::size_t written) {
  for (auto& buffer : buffers) {
    std::size_t gone = std::min(written, buffer.size());
    buffer += gone;
    written -= gone;
  }
  return buffers;
}

// What the socket takes at once leaves without a round through the event loop (the socket is in
// non-blocking mode); only what a full send buffer leaves over waits for the socket.
asio::awaitable<bool> write_all(Conn& conn, WriteBuffers buffers) {
  conn.deadline->arm(std::chrono::seconds(kTransferSeconds));
  error_code ec;
  std::size_t written = conn.socket.write_some(buffers, ec);
  if (ec && ec != asio::error::would_block) co_return false;
  if (written == asio::buffer_size(buffers)) co_return true;
  auto [async_ec, n] = co_await asio::async_write(conn.socket, unwritten(buffers, written), kUseTuple);
  co_return !async_ec;
}

asio::awaitable<void> write_refusal(Conn& conn, std::uint16_t status) {
  std::string head;
  append_status_line(head, Version::http_1_1, status);
  append_field(head, "content-length", "0");
  append_field(head, "connection", "close");
  append_field(head, "date", http_date_now());
  head += "\r\n";
  co_await write_all(conn, buffers_of(asio::buffer(head)));
}

// How the answer's body is framed on the wire.
struct Framing {
  bool bodyless;    // HEAD, or a status without a body
  bool has_length;  // the answer set its own content-length
  bool chunked;
  bool keep_alive;
};

Framing framing_of(const Response& res, Version version, bool head_request, bool keep_alive) {
  Framing framing{head_request || no_body_status(res.status), res.headers.contains("content-length"), false,
                  keep_alive};
  if (res.stream && !framing.has_length && !no_body_status(res.status)) {
    if (version == Version::http_1_1) {
      framing.chunked = true;
    } else {
      framing.keep_alive = false;  // HTTP/1.0: the close ends the body
    }
  }
  return framing;
}

// The status line and header fields into `head`. A plain function, so that none of its temporaries
// lives in the frame of the coroutine that writes.
void write_head(std::string& head, const Response& res, Version version, const Framing& framing) {
  head.clear();
  append_status_line(head, version, res.status);
  for (const auto& [name, value] : res.headers) {
    if (iequals(name, "connection") || iequals(name, "transfer-encoding")) continue;
    append_field(head, name, value);
  }
  if (!res.stream && !framing.has_length && !no_body_status(res.status)) {
    append_field(head, "content-length", std::to_string(res.body.size()));
  }
  if (framing.chunked) append_field(head, "transfer-encoding", "chunked");
  if (!framing.keep_alive && version == Version::http_1_1) append_field(head, "connection", "close");
  if (framing.keep_alive && version == Version::http_1_0) append_field(head, "connection", "keep-alive");
  if (!res.headers.contains("date")) append_field(head, "date", http_date_now());
  head += "\r\n";
}

// The head in conn.head, then the body piece by piece as the stream gives it.
asio::awaitable<bool> write_streamed_response(Conn& conn, Response& res, Framing framing) {
  const std::string& head = conn.head;
  // A body of known length (a file) has its first piece at hand, which leaves with the head in one
  // write. Any other stream (events) may wait long for its first piece, so its head goes at once.
  bool head_waits = framing.has_length && !framing.bodyless;
  if (!head_waits) {
    if (!co_await write_all(conn, buffers_of(asio::buffer(head)))) co_return false;
    if (framing.bodyless) co_return framing.keep_alive;
  }
  for (;;) {
    conn.deadline->disarm();
    std::optional<std::string> piece;
    bool broken = false;
    try {
      piece = co_await res.stream->next();
    } catch (const std::exception&) {
      broken = true;
    }
    if (head_waits) {
      head_waits = false;
      // Without a piece to join it (or when the body broke off) the head leaves alone.
      bool joined = !broken && piece && !piece->empty();
      auto body = joined ? asio::buffer(*piece) : asio::const_buffer();
      if (!co_await write_all(conn, buffers_of(asio::buffer(head), body))) co_return false;
      if (joined) continue;
    }
    if (broken) co_return false;  // the body broke off; only a close can tell the client
    if (!piece) break;
    if (piece->empty()) continue;
    if (framing.chunked) {
      std::string size_line = chunk_size_line(piece->size());
      if (!co_await write_all(conn, buffers_of(asio::buffer(size_line), asio::buffer(*piece),
                                                 asio::buffer(kCrlf)))) {
        co_return false;
      }
    } else if (!co_await write_all(conn, buffers_of(asio::buffer(*piece)))) {
      co_return false;
    }
  }
  if (framing.chunked && !co_await write_all(conn, buffers_of(asio::buffer(kLastChunk)))) co_return false;
  co_return framing.keep_alive;
}

// Writes the answer. Gives false when the connection must close (a failed write, or a body whose
// end only the close can mark). The common answer, a body in hand, keeps to a small coroutine
// frame that the event loop reuses from request to request.
asio::awaitable<bool> write_response(Conn& conn, Response& res, Version version,
                                     bool head_request, bool keep_alive) {
  const Framing framing = framing_of(res, version, head_request, keep_alive);
  write_head(conn.head, res, version, framing);
  if (res.stream) co_return co_await write_streamed_response(conn, res, framing);
  auto body = framing.bodyless ? asio::const_buffer() : asio::buffer(res.body);
  co_return co_await write_all(conn, buffers_of(asio::buffer(conn.head), body)) && framing.keep_alive;
}

// Lets the stop close the connection while it waits for the client.
void allow_interrupt(Conn& conn, ConnectionControl& control) {
  control.interrupt = [&conn] {
    boost::system::error_code ignored;
    conn.socket.cancel(ignored);
  };
}

struct BodyRead {
  bool whole;  // false: the connection must close after the answer
  BodyBudget::Claim claim;
};

// Waits for the body's share of the budget, then reads it under one bound for the whole body into
// `req` (its body, or the state and error of a body not read whole). While the server stops, a
// client that sends nothing for a moment is not waited for. None when the connection is lost.
asio::awaitable<std::optional<BodyRead>> read_body(Conn& conn, beast::flat_buffer& buffer,
                                                   bhttp::request_parser<bhttp::empty_body>& head_parser,
                                                   const ServerContext& server, ConnectionControl& control,
                                                   Request& req, std::uint64_t limit) {
  constexpr auto kStopGrace = std::chrono::seconds(1);
  auto length = head_parser.content_length();
  // Until the body fits the budget, nothing more is read (nor is the client told to go on).
  conn.deadline->disarm();
  auto pending = server.budget->enqueue(conn.socket.get_executor(), length ? *length : limit);
  control.interrupt = [&server, pending] { server.budget->withdraw(pending); };
  if (control.stopping) server.budget->withdraw(pending);
  auto claim = co_await BodyBudget::wait(pending);
  control.interrupt = nullptr;
  if (!claim) {
    req.body_state = BodyState::failed;
    req.body_error = std::string(kStoppingMessage);
    co_return BodyRead{false, {}};
  }
  if (expects_continue(req)) {
    if (!co_await write_all(conn, buffers_of(asio::buffer(kContinue)))) co_return std::nullopt;
  }
  bhttp::request_parser<bhttp::string_body> parser(std::move(head_parser));
  parser.body_limit(limit);
  // One bound for the whole body: a client sending a byte now and then must not hold it.
  const Clock::time_point body_end = Clock::now() + server.limits.body_time;
  auto stop_bound = [&] { return std::min(body_end, Clock::now() + kStopGrace); };
  conn.deadline->arm_until(control.stopping ? stop_bound() : body_end);
  control.interrupt = [&] { conn.deadline->arm_until(stop_bound()); };
  BodyRead read{true, std::move(*claim)};
  while (!parser.is_done()) {
    auto [ec, got] = co_await bhttp::async_read_some(conn.socket, buffer, parser, kUseTuple);
    if (ec == bhttp::error::body_limit) {
      req.body_state = BodyState::over_limit;
    } else if (ec) {
      req.body_state = BodyState::failed;
      req.body_error = conn.deadline->expired() ? std::string(kBodyTimeoutMessage) : ec.message();
    }
    if (ec) {
      read.whole = false;
      break;
    }
    if (control.stopping) conn.deadline->arm_until(stop_bound());
  }
  control.interrupt = nullptr;
  if (read.whole) req.body = std::move(parser.get().body());
  co_return read;
}

// Reads one request (header first, then the body under the limit the handler names), answers it.
asio::awaitable<After> serve_one(Conn& conn, beast::flat_buffer& buffer,
                                 const ServerContext& server, ConnectionControl& control) {
  const Handler& handler = server.handler;
  auto& parser = conn.parser.emplace();
  parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
  parser.body_limit(boost::none);  // the handler's limit applies once the head is known
  conn.deadline->arm(std::chrono::seconds(kHeaderSeconds));
  // Nothing of the request is handled yet: the stop may close the connection here.
  if (control.stopping) co_return After::close;
  // A head that has arrived whole (the usual case: the idle read brought it) is parsed at once; only
  // the rest of a partial one is waited for.
  error_code ec;
  buffer.consume(parser.put(buffer.data(), ec));
  if (ec == bhttp::error::need_more) {
    allow_interrupt(conn, control);
    auto [read_ec, n] = co_await bhttp::async_read_header(conn.socket, buffer, parser, kUseTuple);
    control.interrupt = nullptr;
    ec = read_ec;
  }
  if (ec == bhttp::error::header_limit) {
    co_await write_refusal(conn, 431);
    co_return After::drain_and_close;
  }
  if (is_parse_error(ec)) {
    co_await write_refusal(conn, 400);
    co_return After::drain_and_close;
  }
  if (ec) co_return After::close;

  const auto& head = parser.get();
  if (has_unusable_framing(head)) {
    co_await write_refusal(conn, 400);
    co_return After::drain_and_close;
  }
  Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  req.version = head.version() == 10 ? Version::http_1_0 : Version::http_1_1;
  for (const auto& field : head) {
    req.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  bool keep_alive = parser.keep_alive();
  Response res;
  const bool answered = answer_from_head(handler, req, res);
  BodyRead body{true, {}};
  if (answered) {
    body.whole = parser.is_done();  // a body is left unread, drained after the answer
  } else if (!parser.is_done()) {
    std::uint64_t limit = handler.body_limit(req);
    auto length = parser.content_length();
    if (length && *length > limit) {
      req.body_state = BodyState::over_limit;
      body.whole = false;
    } else {
      auto read = co_await read_body(conn, buffer, parser, server, control, req, limit);
      if (!read) co_return After::close;
      body = std::move(*read);
    }
  }
  bool body_read = body.whole;

  Version version = req.version;
  bool head_request = req.method == "HEAD";
  if (!answered) {
    try {
      res = co_await handler.handle(std::move(req));
    } catch (const std::exception&) {
      res = empty_response(500);
    }
  }
  body.claim.reset();  // the handler is done with the body
  keep_alive = keep_alive && body_read && !control.stopping;
  bool kept = co_await write_response(conn, res, version, head_request, keep_alive);
  if (!body_read) co_return After::drain_and_close;
  co_return kept && !control.stopping ? After::keep_alive : After::close;
}

asio::awaitable<void> close_connection(Conn& conn, bool drain) {
  error_code ignored;
  conn.socket.shutdown(tcp::socket::shutdown_send, ignored);
  if (drain) {
    conn.deadline->arm(kLingerTime);
    std::string sink(16 * 1024, '\0');
    std::size_t total = 0;
    while (total < kLingerBytes) {
      auto [ec, n] = co_await conn.socket.async_read_some(asio::buffer(sink), kUseTuple);
      if (ec) break;
      total += n;
    }
  }
  conn.socket.close(ignored);
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const ServerContext> server,
                                       std::shared_ptr<ConnectionControl> control) {
  Conn conn(std::move(socket));
  beast::flat_buffer buffer;
  bool first = true;
  After after = After::close;
  for (;;) {
    if (buffer.size() == 0) {
      if (control->stopping) break;
      // Idle between requests: the stop may close the connection right here.
      allow_interrupt(conn, *control);
      conn.deadline->arm(std::chrono::seconds(kIdleSeconds));
      auto [ec, n] = co_await conn.socket.async_read_some(buffer.prepare(16 * 1024), kUseTuple);
      control->interrupt = nullptr;
      if (ec) break;
      buffer.commit(n);
    }
    if (first) {
      first = false;
      conn.deadline->arm(std::chrono::seconds(kHeaderSeconds));
      for (;;) {
        std::string_view got(static_cast<const char*>(buffer.data().data()), buffer.size());
        std::size_t common = std::min(got.size(), kPreface.size());
        if (got.substr(0, common) != kPreface.substr(0, common)) break;
        if (got.size() >= kPreface.size()) {
          std::string received(got);
          conn.deadline->disarm();
          conn.deadline->stop();
          co_await serve_http2(std::move(conn.socket), std::move(received), server, control);
          co_return;
        }
        auto [ec, n] = co_await conn.socket.async_read_some(buffer.prepare(16 * 1024), kUseTuple);
        if (ec) {
          co_await close_connection(conn, false);
          co_return;
        }
        buffer.commit(n);
      }
    }
    after = co_await serve_one(conn, buffer, *server, *control);
    conn.parser.reset();  // an idle connection keeps no request
    if (after != After::keep_alive) break;
  }
  co_await close_connection(conn, after == After::drain_and_close);
}

}  // namespace qw::http::detail
