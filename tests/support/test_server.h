#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "http/server.h"

namespace qw::test {

// A server on 127.0.0.1 and a free port, run by its own threads for the life of the object.
class TestServer {
 public:
  explicit TestServer(http::Handler handler, int threads = 2, http::Limits limits = {});
  ~TestServer();

  std::uint16_t port() const;
  // Completes the shutdown signal: the server begins its graceful stop.
  void stop();
  // Waits until serving has ended (every connection closed); false on timeout.
  bool wait_stopped(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::test
