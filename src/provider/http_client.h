#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "provider/client_error.h"

namespace qw::provider {

class WakeSignal;

namespace detail {
class CurlWorker;
struct Transfer;
}  // namespace detail

struct HttpHeader {
  std::string name;
  std::string value;
  // Dropped when a redirect leads to another origin (scheme, host or port).
  bool sensitive = false;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

// The answer to a request whose head has arrived; its body streams in behind it. Move-only.
// Dropping it before the body has ended aborts the transfer at once (the connection is closed).
// Its reads run on the executor of the coroutine that sent the request.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) = delete;
  ~HttpResponse();

  std::uint16_t status() const { return status_; }
  // Names in lower case, in arrival order.
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  const std::string& url() const { return url_; }

  // The next piece of the body as it arrives; the empty string once the body has ended. A
  // transport failure or the total deadline gives a body error.
  boost::asio::awaitable<std::expected<std::string, ClientError>> next_piece();
  // The rest of the body; a body error when it would exceed `limit` bytes.
  boost::asio::awaitable<std::expected<std::string, ClientError>> read_body(std::size_t limit);

 private:
  friend class HttpClient;
  HttpResponse(std::shared_ptr<detail::CurlWorker> worker, std::shared_ptr<detail::Transfer> transfer,
               std::unique_ptr<WakeSignal> wake, std::string url);

  std::shared_ptr<detail::CurlWorker> worker_;
  std::shared_ptr<detail::Transfer> transfer_;
  std::unique_ptr<WakeSignal> wake_;  // attached to the transfer while this lives
  std::uint16_t status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string url_;
};

// The one HTTP client of the model service: libcurl's multi interface driven by a thread of its
// own, so no event loop ever blocks on the network. A fixed connect timeout of 15 s and a total
// deadline per request that runs from the start of connecting to the end of the whole body (a
// streamed one included, redirects included); only http and https; redirects followed up to ten
// times, never from https to http, and without the sensitive headers once the origin changes.
// Thread-safe: any number of requests run at once.
class HttpClient {
 public:
  static constexpr std::chrono::seconds kConnectTimeout{15};
  static constexpr int kMaxRedirects = 10;

  // Fails when the HTTP library cannot be set up or has no TLS support.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(std::chrono::seconds total_timeout);
  // Shorter deadlines than whole seconds, for tests.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create_with_deadline(
      std::chrono::milliseconds total_timeout);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::chrono::milliseconds total_timeout() const { return total_timeout_; }

  // Sends the request and completes when the head of the final answer has arrived. Failures: an
  // unusable URL, header or method gives "builder error" and nothing is sent; connecting, TLS,
  // timeouts and broken connections before the head give "error sending request for url (…)";
  // a redirect that cannot be followed gives "error following redirect for url (…)".
  boost::asio::awaitable<std::expected<HttpResponse, ClientError>> send(HttpRequest request);

 private:
  HttpClient(std::chrono::milliseconds total_timeout, std::shared_ptr<detail::CurlWorker> worker);

  std::chrono::milliseconds total_timeout_;
  std::shared_ptr<detail::CurlWorker> worker_;
};

}  // namespace qw::provider
