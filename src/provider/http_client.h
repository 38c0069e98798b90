#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace qw::provider {

// The one HTTP client of the model service: its fixed connect timeout, the configured total
// timeout (which also bounds a streamed reply) and the connection pool shared by every request.
class HttpClient {
 public:
  static constexpr std::chrono::seconds kConnectTimeout{15};

  // Fails when the HTTP library cannot be set up or has no TLS support.
  static std::expected<std::shared_ptr<HttpClient>, std::string> create(std::chrono::seconds total_timeout);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::chrono::seconds total_timeout() const { return total_timeout_; }

 private:
  struct Impl;
  HttpClient(std::chrono::seconds total_timeout, std::unique_ptr<Impl> impl);

  std::chrono::seconds total_timeout_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::provider
