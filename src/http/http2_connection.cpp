#include "http/connection.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace qw::http::detail {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kWriteBatch = 64 * 1024;
constexpr std::uint32_t kMaxConcurrentStreams = 100;
constexpr auto kWatchPeriod = std::chrono::seconds(1);
// A request stream may send body bytes only once its body has a share of the body budget: the
// streams open with no window, which grows to the protocol's default on admission.
constexpr std::int32_t kAdmittedWindow = 65535;
using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();
// After an answer that ended before its request did (a body that stopped arriving), the rest of
// the request is read and dropped for a while instead of resetting the stream at once: clients
// still sending often drop an answer whose stream is reset under them. As an HTTP/1 connection
// drains its unread body, this ends after Limits::body_time or this many dropped bytes. The
// library counts dropped bytes as consumed and opens the windows again for them, so a client that
// keeps to flow control can reach this many.
constexpr std::uint64_t kLingerBytes = 4 * 1024 * 1024;

bool no_body_status(std::uint16_t status) { return status < 200 || status == 204 || status == 304; }

// A wake-up flag with a waiter; touched only on the connection's strand.
class Wake {
 public:
  explicit Wake(asio::any_io_executor executor)
      : timer_(executor, asio::steady_timer::time_point::max()) {}
  void notify() {
    woken_ = true;
    timer_.cancel();
  }
  asio::awaitable<void> wait() {
    if (!woken_) {
      timer_.expires_at(asio::steady_timer::time_point::max());
      co_await timer_.async_wait(kUseTuple);
    }
    woken_ = false;
  }

 private:
  asio::steady_timer timer_;
  bool woken_ = false;
};

struct Stream {
  Stream(std::int32_t stream_id, asio::any_io_executor executor) : id(stream_id), wake(executor) {}
  std::int32_t id;
  Request request;
  std::size_t header_bytes = 0;
  std::uint64_t limit = 0;
  Clock::time_point opened = Clock::now();
  bool head_done = false;
  bool request_ended = false;  // END_STREAM arrived
  Clock::time_point body_since = kNever;  // the stream has had a window since; kNever: none yet
  BodyBudget::Claim claim;
  std::shared_ptr<BodyBudget::Pending> admission;  // waiting for the budget
  bool dispatched = false;
  bool answered_from_head = false;  // `head_answer` stands in for the handler
  Response head_answer;
  bool closed = false;
  Clock::time_point answer_progress = kNever;  // the client last took answer bytes
  Clock::time_point answered_early = kNever;   // the answer ended before the request
  std::uint64_t dropped = 0;                   // request bytes dropped since
  // The answer's body as it waits for DATA frames.
  std::string pending;
  std::size_t offset = 0;
  bool body_end = false;
  std::shared_ptr<BodySource> source;
  Wake wake;  // the body pump waits here for `pending` to drain
};

bool is_connection_specific(std::string_view name) {
  return iequals(name, "connection") || iequals(name, "keep-alive") ||
         iequals(name, "transfer-encoding") || iequals(name, "upgrade") ||
         iequals(name, "proxy-connection") || iequals(name, "te");
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const ServerContext> server,
          std::shared_ptr<ConnectionControl> control)
      : socket_(std::move(socket)),
        server_(std::move(server)),
        control_(std::move(control)),
        wake_(socket_.get_executor()),
        watchdog_(socket_.get_executor()) {}

  ~Session() {
    if (session_) nghttp2_session_del(session_);
  }

  asio::awaitable<void> run(std::string received) {
    if (!start()) co_return;
    control_->interrupt = [this] {
      nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE,
                            nghttp2_session_get_last_proc_stream_id(session_), NGHTTP2_NO_ERROR,
                            nullptr, 0);
      // A request still arriving was not processed: the client may send it again elsewhere.
      for (auto& [id, stream] : streams_) {
        if (!stream->dispatched) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
        // Answered already: the rest of its request is not waited for.
        if (stream->answered_early != kNever) end_linger(*stream, id);
      }
      wake_.notify();
    };
    if (control_->stopping) control_->interrupt();
    last_activity_ = Clock::now();
    if (feed(reinterpret_cast<const std::uint8_t*>(received.data()), received.size())) {
      ++tasks_;
      asio::co_spawn(socket_.get_executor(), read_loop(shared_from_this()), asio::detached);
    } else {
      reader_done_ = true;
    }
    ++tasks_;
    asio::co_spawn(socket_.get_executor(), watch(shared_from_this()), asio::detached);
    co_await write_loop();
    control_->interrupt = nullptr;
    dead_ = true;
    watchdog_.cancel();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    for (auto& [id, stream] : streams_) {
      stream->wake.notify();
      if (stream->admission) server_->budget->withdraw(stream->admission);
    }
    while (tasks_ > 0) co_await wake_.wait();
  }

 private:
  bool start() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Session::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Session::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Session::on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Session::on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Session::on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Session::on_frame_send);
    int rv = nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kHeaderLimit)},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0},
    };
    return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) == 0;
  }

  bool feed(const std::uint8_t* data, std::size_t size) {
    auto rv = nghttp2_session_mem_recv(session_, data, size);
    if (rv < 0) {
      // A protocol error: say so with GOAWAY, then end the connection.
      nghttp2_session_terminate_session(session_, NGHTTP2_PROTOCOL_ERROR);
      return false;
    }
    return true;
  }

  // Ends connections that idle without streams (politely, with GOAWAY) and those whose peer
  // stopped reading our answers (at once), so that neither holds the server forever.
  static asio::awaitable<void> watch(std::shared_ptr<Session> self) {
    while (!self->dead_) {
      self->watchdog_.expires_after(kWatchPeriod);
      co_await self->watchdog_.async_wait(kUseTuple);
      if (self->dead_) break;
      auto now = Clock::now();
      if (self->writing_ && now - self->write_started_ > std::chrono::seconds(kTransferSeconds)) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
        break;
      }
      if (!self->check_streams(now)) {
        boost::system::error_code ignored;
        self->socket_.close(ignored);
        break;
      }
      self->wake_.notify();
      if (self->streams_.empty() && now - self->last_activity_ > std::chrono::seconds(kIdleSeconds)) {
        nghttp2_submit_goaway(self->session_, NGHTTP2_FLAG_NONE,
                              nghttp2_session_get_last_proc_stream_id(self->session_),
                              NGHTTP2_NO_ERROR, nullptr, 0);
        self->wake_.notify();
        break;
      }
    }
    --self->tasks_;
    self->wake_.notify();
  }

  // Applies the time bounds of the streams: a body that does not arrive in time is answered as a
  // failed body, an answer the client leaves unread behind a closed window is reset. Gives false
  // when a header block stays unfinished, which leaves the connection unusable.
  bool check_streams(Clock::time_point now) {
    const auto body_time = server_->limits.body_time;
    std::vector<std::shared_ptr<Stream>> late;
    for (auto& [id, stream] : streams_) {
      if (!stream->head_done && now - stream->opened > std::chrono::seconds(kHeaderSeconds)) return false;
      if (!stream->dispatched && stream->body_since != kNever && now - stream->body_since > body_time) {
        late.push_back(stream);
      }
      bool unread = stream->offset < stream->pending.size();
      if (stream->dispatched && unread && now - stream->answer_progress > body_time) {
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
      }
      if (stream->answered_early != kNever && (control_->stopping || now - stream->answered_early > body_time)) {
        end_linger(*stream, id);
      }
    }
    for (auto& stream : late) {
      Request& req = stream->request;  // a body over the limit was handled at once
      req.body_state = BodyState::failed;
      req.body_error = std::string(kBodyTimeoutMessage);
      req.body = std::string();
      dispatch(stream);
    }
    return true;
  }

  static asio::awaitable<void> read_loop(std::shared_ptr<Session> self) {
    std::array<std::uint8_t, 16 * 1024> buffer;
    for (;;) {
      auto [ec, n] = co_await self->socket_.async_read_some(asio::buffer(buffer), kUseTuple);
      if (ec || self->dead_) break;
      self->last_activity_ = Clock::now();
      if (!self->feed(buffer.data(), n)) break;
      self->wake_.notify();
    }
    self->reader_done_ = true;
    --self->tasks_;
    self->wake_.notify();
  }

  asio::awaitable<void> write_loop() {
    std::string out;
    for (;;) {
      out.clear();
      while (out.size() < kWriteBatch) {
        const std::uint8_t* data = nullptr;
        auto n = nghttp2_session_mem_send(session_, &data);
        if (n <= 0) break;
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
      }
      if (!out.empty()) {
        writing_ = true;
        write_started_ = Clock::now();
        auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(out), kUseTuple);
        writing_ = false;
        if (ec) co_return;
        continue;
      }
      if (reader_done_) co_return;
      if (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_)) co_return;
      co_await wake_.wait();
    }
  }

  std::shared_ptr<Stream> find(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
  }

  void dispatch(const std::shared_ptr<Stream>& stream) {
    if (stream->dispatched) return;
    stream->dispatched = true;
    // Handled now (over the limit, or its request ended): no later share of the budget is needed.
    if (stream->admission) server_->budget->withdraw(stream->admission);
    ++tasks_;
    asio::co_spawn(socket_.get_executor(), handle_stream(shared_from_this(), stream),
                   asio::detached);
  }

  static asio::awaitable<void> handle_stream(std::shared_ptr<Session> self,
                                             std::shared_ptr<Stream> stream) {
    bool head_request = stream->request.method == "HEAD";
    Response res;
    if (stream->answered_from_head) {
      res = std::move(stream->head_answer);
    } else {
      try {
        res = co_await self->server_->handler.handle(std::move(stream->request));
      } catch (const std::exception&) {
        res = empty_response(500);
      }
    }
    stream->claim.reset();  // the handler is done with the body
    if (!stream->closed && !self->dead_) {
      self->submit(*stream, std::move(res), head_request);
      self->wake_.notify();
      if (stream->source) co_await self->pump(*stream);
    }
    --self->tasks_;
    self->wake_.notify();
  }

  void submit(Stream& stream, Response res, bool head_request) {
    stream.answer_progress = Clock::now();
    std::vector<std::pair<std::string, std::string>> fields;
    fields.emplace_back(":status", std::to_string(res.status));
    bool has_length = false;
    for (const auto& [name, value] : res.headers) {
      if (is_connection_specific(name)) continue;
      if (iequals(name, "content-length")) has_length = true;
      fields.emplace_back(lower_ascii(name), value);
    }
    if (!res.stream && !has_length && !no_body_status(res.status)) {
      fields.emplace_back("content-length", std::to_string(res.body.size()));
    }
    if (!res.headers.contains("date")) fields.emplace_back("date", http_date_now());
    std::vector<nghttp2_nv> nva;
    nva.reserve(fields.size());
    for (auto& [name, value] : fields) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()),
                               reinterpret_cast<std::uint8_t*>(value.data()), name.size(),
                               value.size(), NGHTTP2_NV_FLAG_NONE});
    }
    bool bodyless = head_request || no_body_status(res.status) || (!res.stream && res.body.empty());
    if (bodyless) {
      nghttp2_submit_response(session_, stream.id, nva.data(), nva.size(), nullptr);
      return;
    }
    stream.pending = std::move(res.body);
    stream.source = std::move(res.stream);
    stream.body_end = !stream.source;
    nghttp2_data_provider provider;
    provider.source.ptr = &stream;
    provider.read_callback = &Session::read_body;
    nghttp2_submit_response(session_, stream.id, nva.data(), nva.size(), &provider);
  }

  // Moves the pieces of a streamed body into the stream as DATA frames drain it.
  asio::awaitable<void> pump(Stream& stream) {
    while (!stream.closed && !dead_) {
      if (stream.offset < stream.pending.size()) {
        co_await stream.wake.wait();
        continue;
      }
      std::optional<std::string> piece;
      try {
        piece = co_await stream.source->next();
      } catch (const std::exception&) {
        if (!stream.closed && !dead_) {
          nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, NGHTTP2_INTERNAL_ERROR);
          wake_.notify();
        }
        co_return;
      }
      if (stream.closed || dead_) co_return;
      if (piece) {
        stream.pending += *piece;
      } else {
        stream.body_end = true;
      }
      nghttp2_session_resume_data(session_, stream.id);
      wake_.notify();
      if (!piece) co_return;
    }
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* data_flags, nghttp2_data_source* source, void*) {
    auto* stream = static_cast<Stream*>(source->ptr);
    std::size_t n = std::min(length, stream->pending.size() - stream->offset);
    std::memcpy(buf, stream->pending.data() + stream->offset, n);
    stream->offset += n;
    if (n > 0) stream->answer_progress = Clock::now();
    if (stream->offset == stream->pending.size()) {
      stream->pending.clear();
      stream->offset = 0;
      if (stream->body_end) {
        *data_flags |= NGHTTP2_DATA_FLAG_EOF;
      } else {
        stream->wake.notify();
        if (n == 0) return NGHTTP2_ERR_DEFERRED;
      }
    }
    return static_cast<ssize_t>(n);
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<Session*>(user_data);
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto stream = std::make_shared<Stream>(frame->hd.stream_id, self->socket_.get_executor());
    stream->request.version = Version::http_2;
    self->streams_.emplace(frame->hd.stream_id, std::move(stream));
    return 0;
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t name_length, const std::uint8_t* value,
                       std::size_t value_length, std::uint8_t, void* user_data) {
    auto* self = static_cast<Session*>(user_data);
    auto stream = self->find(frame->hd.stream_id);
    if (!stream || stream->dispatched) return 0;
    // 32 bytes per field is the overhead HTTP/2 itself counts for a header list.
    stream->header_bytes += name_length + value_length + 32;
    if (stream->header_bytes > kHeaderLimit) {
      // Past the limit we announced: reset at once. The library then only keeps its decoder in
      // step for the rest of the block, without checking or handing over each field, so that a
      // small frame referring to one large table entry thousands of times costs next to nothing.
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_ENHANCE_YOUR_CALM);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    std::string_view n(reinterpret_cast<const char*>(name), name_length);
    std::string v(reinterpret_cast<const char*>(value), value_length);
    Request& req = stream->request;
    if (n == ":method") {
      req.method = std::move(v);
    } else if (n == ":path") {
      req.target = std::move(v);
    } else if (n == ":authority") {
      req.authority = std::move(v);
    } else if (!n.starts_with(':')) {
      req.headers.add(std::string(n), std::move(v));
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<Session*>(user_data);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto stream = self->find(frame->hd.stream_id);
    if (!stream) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      Request& req = stream->request;
      // Handlers read the host from "host" whichever protocol carried the request.
      if (!req.authority.empty() && !req.headers.contains("host")) {
        req.headers.add("host", req.authority);
      }
      stream->head_done = true;
      if (answer_from_head(self->server_->handler, req, stream->head_answer)) {
        // Nothing of the body is read: its window opens only after the answer, for the linger.
        stream->answered_from_head = true;
        self->dispatch(stream);
      } else {
        stream->limit = self->server_->handler.body_limit(req);
        if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) self->admit_body(stream);
      }
    }
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
      stream->request_ended = true;
      self->dispatch(stream);
    }
    return 0;
  }

  // A body declared over the limit is answered at once and needs no share of the budget (nor a
  // window before the answer); any other waits for one.
  void admit_body(const std::shared_ptr<Stream>& stream) {
    std::optional<std::uint64_t> length;
    if (auto text = stream->request.headers.get("content-length")) {
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
      if (ec == std::errc() && end == text->data() + text->size()) length = value;
    }
    if (length && *length > stream->limit) {
      stream->request.body_state = BodyState::over_limit;
      dispatch(stream);
      return;
    }
    stream->admission = server_->budget->enqueue(socket_.get_executor(), length ? *length : stream->limit);
    ++tasks_;
    asio::co_spawn(socket_.get_executor(), await_admission(shared_from_this(), stream), asio::detached);
  }

  static asio::awaitable<void> await_admission(std::shared_ptr<Session> self, std::shared_ptr<Stream> stream) {
    auto claim = co_await BodyBudget::wait(stream->admission);
    stream->admission.reset();
    if (claim && !stream->closed && !self->dead_ && !stream->dispatched) {
      stream->claim = std::move(*claim);
      self->open_window(*stream);
      self->wake_.notify();
    }
    --self->tasks_;
    self->wake_.notify();
  }

  // By increment, not to an absolute size: a stream opened before the client acknowledged our
  // settings still has the default window, which the acknowledgement then takes away again.
  void open_window(Stream& stream) {
    stream.body_since = Clock::now();
    nghttp2_submit_window_update(session_, NGHTTP2_FLAG_NONE, stream.id, kAdmittedWindow);
  }

  // An answer that ended before its request did: the rest of the request is dropped as it comes
  // (see kLingerBytes). The connection counts as busy until the client has had time to read it.
  // Stops waiting for the rest of a request answered early: its stream is reset, once.
  void end_linger(Stream& stream, std::int32_t id) {
    stream.answered_early = kNever;
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
  }

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<Session*>(user_data);
    bool ends = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                (frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
    if (!ends) return 0;
    self->last_activity_ = Clock::now();
    auto stream = self->find(frame->hd.stream_id);
    if (stream && !stream->request_ended) {
      stream->answered_early = self->last_activity_;
      // Answered before its body was let in: the window opens now, for what the client still sends.
      if (stream->body_since == kNever) self->open_window(*stream);
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session*, std::uint8_t, std::int32_t stream_id,
                           const std::uint8_t* data, std::size_t length, void* user_data) {
    auto* self = static_cast<Session*>(user_data);
    auto stream = self->find(stream_id);
    if (stream && stream->answered_early != kNever) {
      stream->dropped += length;
      if (stream->dropped > kLingerBytes) self->end_linger(*stream, stream_id);
      return 0;
    }
    if (!stream || stream->dispatched) return 0;
    Request& req = stream->request;
    if (req.body_state != BodyState::complete) return 0;
    if (req.body.size() + length > stream->limit) {
      // Handled at once, as HTTP/1 does at the limit; the rest is dropped as after any early answer.
      req.body_state = BodyState::over_limit;
      req.body = std::string();
      self->dispatch(stream);
      return 0;
    }
    req.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t,
                             void* user_data) {
    auto* self = static_cast<Session*>(user_data);
    auto it = self->streams_.find(stream_id);
    if (it == self->streams_.end()) return 0;
    Stream& stream = *it->second;
    stream.closed = true;
    stream.wake.notify();
    stream.claim.reset();
    if (stream.admission) self->server_->budget->withdraw(stream.admission);
    self->streams_.erase(it);
    return 0;
  }

  tcp::socket socket_;
  std::shared_ptr<const ServerContext> server_;
  std::shared_ptr<ConnectionControl> control_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<std::int32_t, std::shared_ptr<Stream>> streams_;
  Wake wake_;
  asio::steady_timer watchdog_;
  Clock::time_point last_activity_;
  Clock::time_point write_started_;
  bool writing_ = false;
  int tasks_ = 0;  // the reader, the watchdog and the running stream handlers
  bool reader_done_ = false;
  bool dead_ = false;
};

}  // namespace

asio::awaitable<void> serve_http2(tcp::socket socket, std::string received,
                                  std::shared_ptr<const ServerContext> server,
                                  std::shared_ptr<ConnectionControl> control) {
  auto session = std::make_shared<Session>(std::move(socket), std::move(server), std::move(control));
  co_await session->run(std::move(received));
}

}  // namespace qw::http::detail
