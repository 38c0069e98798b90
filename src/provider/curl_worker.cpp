/*
 * Runs HTTP transfers on one thread around a libcurl multi handle. Callers queue commands and wake
 * the loop, which runs them before it drives the transfers, so adding, aborting and resuming
 * happen on the worker thread. The libcurl callbacks fill a Transfer under its mutex and wake its
 * reader, and completion is reported the same way. When a reader falls behind, the body callback
 * pauses the transfer until the reader has emptied `pending` and asks for a resume.
 */
#include "provider/curl_worker.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <string_view>
#include <thread>

namespace qw::provider::detail {

namespace {

// Bytes held for a reader before the transfer pauses: the reader, not the service, sets the pace.
constexpr std::size_t kPendingLimit = 1 << 20;
// Limits connecting alone; the limit on the whole transfer is set by the caller.
constexpr long kConnectTimeoutMs = 15'000;

// `data` names the kind of shared data and is the index into Impl::locks, so each kind has its own
// mutex. The access mode is ignored: readers lock exclusively too.
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::mutex*>(user)[data].lock();
}
void unlock_shared(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }

// Line ends are cut only at the back, since libcurl passes a header line with its CR LF.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// libcurl calls this with one whole header line at a time, not NUL-terminated. Returning anything
// but the full size would make it fail the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  std::lock_guard lock(transfer.mutex);
  if (line.starts_with("HTTP/")) {
    transfer.headers.clear();  // a 1xx head came first
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim head also ends in a blank line but must not count as the answer: with 103
    // followed by 200, only the second sets head_done.
    if (status >= 200) {
      transfer.status = status;
      transfer.head_done = true;
      transfer.notify_locked();
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Split at the first colon, so "Date: 10:20:30" gives "date" and "10:20:30".
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    transfer.headers.emplace_back(std::move(name), std::string(trim_spaces(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::lock_guard lock(transfer.mutex);
  // Tested before appending, so `pending` can pass the limit by one chunk: at 1,048,575 bytes a
  // chunk of 16,384 is still taken, giving 1,064,959. Pausing wakes nobody, as the append that
  // filled the buffer already did.
  if (transfer.pending.size() >= kPendingLimit) {
    // libcurl keeps these bytes and hands them over again once resumed.
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.pending.append(data, size * count);
  transfer.notify_locked();
  return size * count;
}

}  // namespace

// The handle goes first because it still points at header_lines, which libcurl does not copy.
Transfer::~Transfer() {
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (header_lines != nullptr) curl_slist_free_all(header_lines);
}

struct CurlWorker::Impl {
  // Connections, DNS results and TLS sessions are pooled across every request of the process.
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  CURLM* multi = nullptr;

  std::mutex commands_mutex;
  std::vector<std::function<void()>> commands;
  std::atomic<bool> stopping = false;
  // Only the worker thread touches this map and the multi handle's set of transfers.
  std::map<CURL*, std::shared_ptr<Transfer>> running;
  std::thread thread;

  // No worker thread is left by now, either joined or never started, so no lock is taken.
  ~Impl() {
    // Commands never run hold transfers whose handles must go before the pool does.
    commands.clear();
    // Handles leave the multi before clearing the map can free them, and both go before the share,
    // which libcurl will not free while a handle uses it.
    for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi, easy);
    running.clear();
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // Swaps the queue out under the lock and runs it unlocked in posting order, so callers do not
  // wait on libcurl. A command posted meanwhile runs at the next turn.
  void run_commands() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(commands_mutex);
      batch.swap(commands);
    }
    for (auto& command : batch) command();
  }

  void finish_done_transfers() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = running.find(message->easy_handle);
      // Read before the handle is removed, because removal invalidates the message.
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      if (found == running.end()) continue;
      // Keeps the transfer alive after the erase. It is declared before the lock, so the mutex
      // outlives the guard even if this is the last reference.
      std::shared_ptr<Transfer> transfer = std::move(found->second);
      running.erase(found);
      std::lock_guard lock(transfer->mutex);
      transfer->finished = true;
      transfer->result = result;
      transfer->notify_locked();
    }
  }

  // Each turn runs commands, drives transfers, reports the finished ones and then sleeps for at
  // most a second. A wakeup sent before the poll begins is not lost: that poll returns at once.
  void loop() {
    while (!stopping.load()) {
      run_commands();
      int active = 0;
      curl_multi_perform(multi, &active);
      finish_done_transfers();
      // Woken early by curl_multi_wakeup whenever a command is posted.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

CurlWorker::CurlWorker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The flag is set before the wakeup so that the woken loop sees it, and the join must come before
// impl_ is freed, since the thread uses it through a bare pointer.
CurlWorker::~CurlWorker() {
  impl_->stopping = true;
  curl_multi_wakeup(impl_->multi);
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::shared_ptr<CurlWorker>, std::string> CurlWorker::start() {
  // Initialised by the first call only; a failure is remembered and returned to later calls as
  // well.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string("HTTP client: ") + curl_easy_strerror(global));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if ((info->features & CURL_VERSION_SSL) == 0) return std::unexpected(std::string("HTTP client: no TLS support"));

  auto impl = std::make_unique<Impl>();
  impl->share = curl_share_init();
  impl->multi = curl_multi_init();
  if (impl->share == nullptr || impl->multi == nullptr) {
    return std::unexpected(std::string("HTTP client: cannot create its connection pool"));
  }
  // Handles join the share on callers' threads while the worker uses it, so the lock callbacks are
  // set before any data is shared.
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, lock_shared);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl->locks);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  // Moving the unique_ptr into the worker leaves the Impl at the same address, so this pointer
  // stays good for the thread.
  Impl* raw = impl.get();
  std::shared_ptr<CurlWorker> worker(new CurlWorker(std::move(impl)));
  raw->thread = std::thread([raw] { raw->loop(); });
  return worker;
}

std::shared_ptr<Transfer> CurlWorker::new_transfer() const {
  auto transfer = std::make_shared<Transfer>();
  CURL* easy = curl_easy_init();
  transfer->easy = easy;
  // The caller recognises a failed creation by the null `easy`.
  if (easy == nullptr) return transfer;
  curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  // Signal-based timeouts are unsuitable in a process with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed by the client itself, which decides what travels to the next origin.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  return transfer;
}

void CurlWorker::post(std::function<void()> command) {
  {
    std::lock_guard lock(impl_->commands_mutex);
    impl_->commands.push_back(std::move(command));
  }
  curl_multi_wakeup(impl_->multi);
}

void CurlWorker::add(std::shared_ptr<Transfer> transfer) {
  Impl* impl = impl_.get();
  // The command owns a reference, so the transfer survives until the worker runs it even if the
  // caller lets go.
  post([impl, transfer = std::move(transfer)] {
    if (curl_multi_add_handle(impl->multi, transfer->easy) != CURLM_OK) {
      std::lock_guard lock(transfer->mutex);
      // A refused transfer is reported as finished without a head, so its reader needs no separate
      // error path.
      transfer->finished = true;
      transfer->result = CURLE_FAILED_INIT;
      transfer->notify_locked();
      return;
    }
    impl->running.emplace(transfer->easy, transfer);
  });
}

// Does nothing for a transfer that has finished or was never added. Commands run in order, so an
// abort posted after its add finds it. The reader is not woken, so it must have stopped waiting.
void CurlWorker::abort(std::shared_ptr<Transfer> transfer) {
  Impl* impl = impl_.get();
  post([impl, transfer = std::move(transfer)] {
    auto found = impl->running.find(transfer->easy);
    if (found == impl->running.end()) return;
    curl_multi_remove_handle(impl->multi, transfer->easy);
    impl->running.erase(found);
  });
}

void CurlWorker::resume(std::shared_ptr<Transfer> transfer) {
  Impl* impl = impl_.get();
  post([impl, transfer = std::move(transfer)] {
    if (!impl->running.contains(transfer->easy)) return;
    {
      std::lock_guard lock(transfer->mutex);
      if (!transfer->paused) return;
      transfer->paused = false;
    }
    // Called with the mutex released, because libcurl may deliver the held bytes through on_body
    // before this returns, and on_body locks the same mutex.
    curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
  });
}

}  // namespace qw::provider::detail
