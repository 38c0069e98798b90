#pragma once

#include <curl/curl.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "provider/wake_signal.h"

// The thread that drives every transfer of the HTTP client through one libcurl multi handle.
// Internal to the HTTP client; nothing outside src/provider includes it.
namespace qw::provider::detail {

// One request's transfer, shared by the worker thread (which owns the easy handle while it is in
// the multi handle) and the coroutine that reads the answer. The members under `mutex` are written
// by the worker's callbacks and read by the coroutine; every change wakes it through `wake`.
struct Transfer {
  Transfer() = default;
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Under `mutex`: wakes the reading coroutine, if one is still attached.
  void notify_locked() {
    if (wake != nullptr) wake->wake();
  }

  CURL* easy = nullptr;
  curl_slist* header_lines = nullptr;
  std::string body;  // libcurl reads the request body from here

  std::mutex mutex;
  // Owned by the reading side, which detaches it before it goes: the signal belongs to the
  // reader's event loop and must not outlive it, while the transfer may end on the worker.
  WakeSignal* wake = nullptr;
  bool head_done = false;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string pending;  // body bytes received and not yet taken
  bool paused = false;  // the write callback refused bytes because `pending` was full
  bool finished = false;
  CURLcode result = CURLE_OK;
};

class CurlWorker {
 public:
  // Sets libcurl up (process-wide, once), creates the shared connection pool and starts the
  // thread. Fails when libcurl cannot be set up or has no TLS support.
  static std::expected<std::shared_ptr<CurlWorker>, std::string> start();
  // Stops the thread; transfers still running are dropped.
  ~CurlWorker();
  CurlWorker(const CurlWorker&) = delete;
  CurlWorker& operator=(const CurlWorker&) = delete;

  // A transfer whose easy handle carries the fixed options (pool, callbacks, protocols, connect
  // timeout, no signals, quiet); the caller sets URL, method, headers, body and timeout.
  std::shared_ptr<Transfer> new_transfer() const;

  // Thread-safe; each takes effect on the worker thread at its next turn, which they start at once.
  void add(std::shared_ptr<Transfer> transfer);
  void abort(std::shared_ptr<Transfer> transfer);
  void resume(std::shared_ptr<Transfer> transfer);

 private:
  struct Impl;
  explicit CurlWorker(std::unique_ptr<Impl> impl);
  void post(std::function<void()> command);

  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::provider::detail
