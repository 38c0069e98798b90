/*
 * Logs the course of a request and times it. A RequestTrace is made when the request comes in and
 * then told the end through finish or failed; both measure from the same starting point. For a
 * streamed answer finish puts a wrapper around the body, which goes on watching after the trace
 * itself has done its part.
 */
#include "main/request_trace.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "util/log.h"

namespace qw::main {

namespace {

using util::LogLevel;

std::string version_text(http::Version v) {
  switch (v) {
    case http::Version::http_1_0: return "HTTP/1.0";
    case http::Version::http_1_1: return "HTTP/1.1";
    case http::Version::http_2: return "HTTP/2.0";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// The steady clock keeps the figure free of changes to the system time. Fractions are cut off:
// 1999 microseconds give "1 ms".
std::string latency_text(std::chrono::steady_clock::time_point started) {
  auto elapsed = std::chrono::steady_clock::now() - started;
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
         " ms";
}

void log_response_failed(std::string classification, std::chrono::steady_clock::time_point started) {
  util::log_event(LogLevel::error, util::kRequestTraceTarget, "response failed",
                  {{"classification", std::move(classification)}, {"latency", latency_text(started)}});
}

// A streamed body whose failure while it is being sent is logged like a failed response.
class TracedBody : public http::BodySource {
 public:
  TracedBody(std::shared_ptr<http::BodySource> inner, std::chrono::steady_clock::time_point started)
      : inner_(std::move(inner)), started_(started) {}

  // The failure is rethrown after logging, so whoever sends the body still sees it. The latency
  // logged counts from the start of the request, not of the body.
  boost::asio::awaitable<std::optional<std::string>> next() override {
    try {
      co_return co_await inner_->next();
    } catch (const std::exception& e) {
      log_response_failed(std::string("Error: ") + e.what(), started_);
      throw;
    }
  }

 private:
  std::shared_ptr<http::BodySource> inner_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

// The level is asked once and kept, so finish goes by the same answer as the starting event.
RequestTrace::RequestTrace(const http::Request& request)
    : started_(std::chrono::steady_clock::now()),
      debug_(util::log_enabled(LogLevel::debug, util::kRequestTraceTarget)) {
  // The strings stay empty in this case, which saves the copies; finish reads them only when
  // debug_ is set.
  if (!debug_) return;
  method_ = request.method;
  uri_ = request.target;
  version_ = version_text(request.version);
  util::log_event(LogLevel::debug, util::kRequestTraceTarget, "started processing request",
                  {{"method", method_}, {"uri", uri_}, {"version", version_}});
}

void RequestTrace::finish(http::Response& response) const {
  if (debug_) {
    util::log_event(LogLevel::debug, util::kRequestTraceTarget, "finished processing request",
                    {{"method", method_},
                     {"uri", uri_},
                     {"version", version_},
                     {"latency", latency_text(started_)},
                     {"status", std::to_string(response.status)}});
  }
  // Independent of debug_: with debug events on, a 503 gives both the finishing event and this
  // one.
  if (response.status >= 500) {
    log_response_failed("Status code: " + std::to_string(response.status) + " " +
                            std::string(http::reason_phrase(response.status)),
                        started_);
  }
  // An answer without a stream must stay without one, since the wrapper calls its inner source
  // unchecked. The wrapper holds its own copy of the start time and so does not depend on this
  // object's lifetime.
  if (response.stream) response.stream = std::make_shared<TracedBody>(std::move(response.stream), started_);
}

void RequestTrace::failed(const std::exception& failure) const {
  log_response_failed(std::string("Error: ") + failure.what(), started_);
}

}  // namespace qw::main
