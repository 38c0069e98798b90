#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw::test {

enum class Protocol { http1, http2 };

inline const char* protocol_name(Protocol p) { return p == Protocol::http1 ? "HTTP/1.1" : "HTTP/2"; }

struct Call {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

struct Reply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  long version = 0;  // 11 or 20

  std::optional<std::string> header(std::string_view name) const;
};

// One request over a new connection (libcurl; HTTP/2 by prior knowledge). Throws on transport
// failure.
Reply fetch(std::uint16_t port, Protocol protocol, const Call& call);

// A loopback port that was free a moment ago: bound once, released, then handed to a server
// started by the test.
std::uint16_t free_loopback_port();

// A raw loopback TCP connection for byte-level cases.
class RawConnection {
 public:
  // `receive_buffer` > 0 bounds the socket's receive buffer (set before connecting, so the
  // window stays small): the peer's writes then fill its send buffer and wait.
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes);
  // Reads until the peer closes or `timeout_ms` passes without data.
  std::string read_until_close(int timeout_ms = 3000);
  // Reads what arrives within `timeout_ms` (at least one read attempt).
  std::string read_some(int timeout_ms = 3000);
  // The bytes of one read, waiting at most `timeout_ms` for them; empty on timeout or close.
  std::string read_once(int timeout_ms = 3000);
  // True when the peer has closed (reads EOF within `timeout_ms`).
  bool closed_by_peer(int timeout_ms);
  // Closes with a reset instead of an orderly close.
  void reset();

 private:
  int fd_ = -1;
};

// The first answer in `bytes` (what an HTTP/1.1 server sent on a connection) once its head and the
// body its Content-Length names have arrived; none before.
std::optional<Reply> http1_reply(std::string_view bytes);

// Reads `conn` into `got` until the answer (to the first request; stream 1 over HTTP/2) has come
// whole, for up to `timeout_ms`; none if it has not by then.
std::optional<Reply> read_reply(RawConnection& conn, Protocol protocol, std::string& got, int timeout_ms);

}  // namespace qw::test
