/*
 * Runs a small HTTP/1.1 server on the loopback address that records requests and replies with
 * answers prepared by the test. One thread accepts connections and starts a worker for each, which
 * reads a request, records it, takes the next queued answer or the fallback, and writes it piece
 * by piece with the scripted delays, framing and ending. The queue, the recorded requests and the
 * count of departed clients are shared under one mutex, and its condition variable wakes the
 * waiting test. Waits on sockets are cut into short turns so that threads notice when the service
 * stops.
 */
#include "support/fake_model_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qw::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTurn = std::chrono::milliseconds(20);  // how often a waiting thread looks at stop

// The size test comes first because std::equal reads as many characters from b as a has. The
// unsigned parameters keep bytes above 127 within what tolower accepts.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string hex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Digits come out lowest first and are put in front: 26 gives "a", then "1a". The body runs at
  // least once, so 0 gives "0".
  do {
    out.insert(out.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n != 0);
  return out;
}

// A reason phrase is optional for clients; one fixed word keeps the fake simple.
std::string status_line(int status) { return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n"; }

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // When a header is repeated, the first one received wins; header_count() tells whether there
    // were more.
    if (equals_ignoring_case(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

ScriptedAnswer ScriptedAnswer::json(int status, std::string body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Content-Type", "application/json");
  answer.pieces.push_back({std::move(body), {}});
  return answer;
}

ScriptedAnswer ScriptedAnswer::event_stream(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  ScriptedAnswer answer;
  answer.headers.emplace_back("Content-Type", "text/event-stream");
  answer.framing = Framing::chunked;
  // The gap is waited before its piece is written, so it also delays the first piece after the
  // head.
  for (std::string& piece : pieces) answer.pieces.push_back({std::move(piece), gap});
  return answer;
}

ScriptedAnswer ScriptedAnswer::redirect(int status, std::string location) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Location", std::move(location));
  return answer;
}

ScriptedAnswer& ScriptedAnswer::then(std::string bytes, std::chrono::milliseconds delay) {
  // Pieces are sent in the order they were added, and returning the answer itself lets calls be
  // chained.
  pieces.push_back({std::move(bytes), delay});
  return *this;
}

ScriptedAnswer& ScriptedAnswer::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

ScriptedAnswer& ScriptedAnswer::ending_with(Ending e) {
  ending = e;
  return *this;
}

ScriptedAnswer& ScriptedAnswer::framed(Framing f) {
  framing = f;
  return *this;
}

// State shared by the acceptor, the workers and the test's thread. The mutex guards the queue,
// fallback, records, counter and connection list, while stopping is atomic so that it can be
// polled without the lock.
struct FakeModelService::Impl {
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping = false;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<ScriptedAnswer> queue;
  ScriptedAnswer fallback = ScriptedAnswer::json(500, R"({"error":{"message":"no scripted answer"}})");
  std::vector<RecordedRequest> recorded;
  std::size_t gone = 0;
  std::vector<int> connections;

  std::thread acceptor;
  std::vector<std::thread> workers;  // guarded by `mutex`

  // The client went away mid-answer (not the service stopping); the connection ends.
  bool client_left() {
    // Stopping the service shuts the sockets down, which looks to a worker like a departed client,
    // so it is not counted. The result is false in both cases, so that answer() can return it
    // directly to end the connection.
    if (stopping) return false;
    std::lock_guard lock(mutex);
    ++gone;
    changed.notify_all();
    return false;
  }

  // Waits up to `span` for the peer; false when it closed or reset its side meanwhile.
  bool wait_present(int fd, std::chrono::milliseconds span) {
    // The loop tests its condition last, so even a zero span checks the peer once without waiting.
    auto until = Clock::now() + span;
    do {
      if (stopping) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{fd, POLLIN, 0};
      // With 50 ms left the poll waits 20 ms, and with the time already past it waits 0, since a
      // negative timeout would block without limit.
      int ready = ::poll(&p, 1, static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kTurn).count()));
      if (ready > 0) {
        char byte;
        // Peeking leaves the byte in the socket for read_request(). A result of 0 means the peer
        // closed its side.
        ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n <= 0) return false;
        // The client sent more (a next request); nothing to read for it yet.
        std::this_thread::sleep_for(std::min(kTurn, std::max(left, std::chrono::milliseconds(0))));
      }
    } while (Clock::now() < until);
    return true;
  }

  bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // send may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error instead of a SIGPIPE that would end the process.
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one request; false when the connection ended first.
  bool read_request(int fd, std::string& buffer, RecordedRequest& out) {
    // The buffer lives as long as the connection and may already hold the start of this request,
    // so it is searched before more is received.
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!receive_more(fd, buffer)) return false;
    }
    out.head = buffer.substr(0, head_end + 4);
    std::string_view head = out.head;
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    std::size_t first_space = request_line.find(' ');
    // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are at 3
    // and 6, which leaves 6 - 3 - 1 = 2 characters, "/a".
    std::size_t second_space = request_line.rfind(' ');
    out.method = std::string(request_line.substr(0, first_space));
    out.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::string_view rest = head.substr(line_end + 2);
    // The head was cut to include its blank line, so the remaining text starts with "\r\n" once
    // the headers are used up.
    while (!rest.empty() && !rest.starts_with("\r\n")) {
      std::size_t end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      std::size_t colon = line.find(':');
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      rest.remove_prefix(end + 2);
    }
    buffer.erase(0, head_end + 4);
    // A request without this header is taken to have no body.
    std::size_t length = std::stoul(out.header("Content-Length").value_or("0"));
    while (buffer.size() < length) {
      if (!receive_more(fd, buffer)) return false;
    }
    out.body = buffer.substr(0, length);
    // Bytes after the body belong to the next request on this connection and stay in the buffer.
    buffer.erase(0, length);
    return true;
  }

  bool receive_more(int fd, std::string& buffer) {
    for (;;) {
      // Silence from the client is no reason to give up; the wait goes on in short turns until
      // data, an error, a close or the service's stop.
      if (stopping) return false;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(kTurn.count()));
      if (ready < 0) return false;
      if (ready == 0) continue;
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  ScriptedAnswer next_answer(RecordedRequest request) {
    std::lock_guard lock(mutex);
    // The request is recorded before its answer is written, so wait_for_requests() can return
    // while the client is still waiting for a reply.
    recorded.push_back(std::move(request));
    changed.notify_all();
    // The fallback is copied and stays for later requests, while a queued answer is used once.
    if (queue.empty()) return fallback;
    ScriptedAnswer answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  }

  // Writes the answer; false when the connection must end after it.
  bool answer(int fd, const ScriptedAnswer& a) {
    using Framing = ScriptedAnswer::Framing;
    using Ending = ScriptedAnswer::Ending;
    if (!wait_present(fd, a.head_delay)) return client_left();
    std::string head = status_line(a.status);
    for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
    // Under length framing, pieces of 4 and 6 bytes announce 10 for a complete ending and 11 for
    // the others, which leaves the client expecting a byte that never comes.
    std::size_t total = 0;
    for (const auto& piece : a.pieces) total += piece.bytes.size();
    if (a.framing == Framing::length) {
      // A body cut short announces one byte more than it brings.
      head += "Content-Length: " + std::to_string(total + (a.ending == Ending::complete ? 0 : 1)) + "\r\n";
    } else if (a.framing == Framing::chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      head += "Connection: close\r\n";
    }
    head += "\r\n";
    if (!write_all(fd, head)) return client_left();
    for (const auto& piece : a.pieces) {
      if (!wait_present(fd, piece.delay)) return client_left();
      // A piece of 26 bytes is sent as "1a", a line break, the bytes and another line break. An
      // empty piece is not wrapped, because a chunk of size zero would end the body; it adds only
      // its delay.
      std::string bytes = a.framing == Framing::chunked && !piece.bytes.empty()
                              ? hex(piece.bytes.size()) + "\r\n" + piece.bytes + "\r\n"
                              : piece.bytes;
      if (!write_all(fd, bytes)) return client_left();
    }
    switch (a.ending) {
      case Ending::complete:
        if (a.framing == Framing::chunked && !write_all(fd, "0\r\n\r\n")) return client_left();
        // Without a length or chunks, the closing of the connection is what marks the end of the
        // body, so it cannot be kept for another request.
        return a.framing != Framing::close;
      case Ending::close:
        // Under chunked framing the final zero chunk has not been sent, so the client can tell
        // that the body was cut short.
        return false;
      case Ending::reset: {
        // Lingering with a zero timeout makes the later close in serve() reset the connection
        // instead of ending it in the normal way.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return false;
      }
      case Ending::stall:
        // The connection is held silent until the client leaves or the service stops;
        // client_left() counts only the former.
        while (wait_present(fd, kTurn)) {
        }
        return client_left();
    }
    return false;
  }

  void serve(int fd) {
    std::string buffer;
    for (;;) {
      RecordedRequest request;
      if (!read_request(fd, buffer, request)) break;
      ScriptedAnswer scripted = next_answer(std::move(request));
      if (!answer(fd, scripted)) break;
    }
    {
      // The descriptor leaves the list before it is closed. Otherwise the destructor could shut
      // down an unrelated socket that had been given the same number.
      std::lock_guard lock(mutex);
      std::erase(connections, fd);
    }
    ::close(fd);
  }

  void accept_loop() {
    while (!stopping) {
      pollfd p{listener, POLLIN, 0};
      // Polling with a timeout, rather than blocking in accept, lets the loop see the stop flag.
      if (::poll(&p, 1, static_cast<int>(kTurn.count())) <= 0) continue;
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex);
      // The descriptor is listed before its worker starts, so serve() has an entry to remove.
      // Finished threads stay in workers until the destructor joins them.
      connections.push_back(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

FakeModelService::FakeModelService() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (impl_->listener < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  ::setsockopt(impl_->listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which is read back from the bound socket below.
  address.sin_port = 0;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 64) != 0) {
    ::close(impl_->listener);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length);
  impl_->port = ntohs(address.sin_port);
  // The thread starts last, when the listener and port are set. It holds the Impl pointer, which
  // the destructor keeps valid until the thread is joined.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

FakeModelService::~FakeModelService() {
  impl_->stopping = true;
  // Once the acceptor has ended, no new connection or worker can appear, so the lists taken below
  // are final.
  impl_->acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // Shutting the sockets down wakes workers blocked in a send or a receive; each worker still
    // closes its own descriptor.
    for (int fd : impl_->connections) ::shutdown(fd, SHUT_RDWR);
    workers.swap(impl_->workers);
  }
  // The joins happen without the mutex because serve() needs it to remove its connection, and
  // holding it here would deadlock.
  for (std::thread& worker : workers) worker.join();
  ::close(impl_->listener);
}

std::uint16_t FakeModelService::port() const { return impl_->port; }

std::string FakeModelService::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeModelService::enqueue(ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  // One queue serves all connections, so answers go out in the order in which requests are
  // recorded, whichever connection brings them.
  impl_->queue.push_back(std::move(answer));
}

void FakeModelService::set_fallback(ScriptedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(answer);
}

std::vector<RecordedRequest> FakeModelService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::size_t FakeModelService::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

bool FakeModelService::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The count covers all requests since construction, so a number already reached returns true at
  // once.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

std::size_t FakeModelService::clients_gone() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->gone;
}

bool FakeModelService::wait_clients_gone(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Departures are noticed only while an answer is being waited on or written; a client that
  // closes between requests is not counted.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->gone >= count; });
}

}  // namespace qw::test
