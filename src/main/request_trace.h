#pragma once

#include <chrono>
#include <exception>
#include <string>

#include "http/message.h"

namespace qw::main {

// The trace of one request under the request-trace target: "started processing request" when it
// is made and "finished processing request" (latency, status) at debug level, and "response failed"
// at error level for an answer of status 500 or above, a failure of the layers below, or a failure
// of a streamed body while it is sent. No header is ever logged.
class RequestTrace {
 public:
  explicit RequestTrace(const http::Request& request);

  // The answer is ready: logs it, and wraps a streamed body so that its failure is logged too.
  void finish(http::Response& response) const;
  // The layers below failed to produce an answer.
  void failed(const std::exception& failure) const;

 private:
  std::chrono::steady_clock::time_point started_;
  bool debug_;
  // Kept for the finishing event, only while debug events are enabled.
  std::string method_;
  std::string uri_;
  std::string version_;
};

}  // namespace qw::main
