/*
 * Sends requests from a coroutine while a CurlWorker thread does the transfer, and follows
 * redirects itself. `send` hands a configured transfer to the worker, then checks its state under
 * the mutex and waits on the wake signal until a head or a failure shows. The HttpResponse takes
 * over transfer and signal and reads the body by the same check and wait. The signal must be
 * detached before it is destroyed, by AbortGuard when `send` leaves early and by the response's
 * destructor otherwise.
 */
#include "provider/http_client.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/this_coro.hpp>

#include "provider/curl_worker.h"
#include "provider/http_redirect.h"
#include "provider/wake_signal.h"

namespace qw::provider {

namespace {

using Clock = std::chrono::steady_clock;
using detail::parse_http_url;

// Accepts the characters HTTP allows in methods and header names: "X-Id" passes, "X Id" and an
// empty name do not.
bool is_token(std::string_view text) {
  static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || kTokenSymbols.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A header value with CR, LF or NUL would split or cut the request line it goes into.
bool is_header_value(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool is_buildable(const HttpRequest& request) {
  return is_token(request.method) && std::all_of(request.headers.begin(), request.headers.end(), [](const HttpHeader& h) {
           return is_token(h.name) && is_header_value(h.value);
         });
}

// Has to finish before the transfer is added, as the worker uses the handle from then on.
void configure(detail::Transfer& transfer, const HttpRequest& request, const std::string& url,
               std::chrono::milliseconds remaining) {
  CURL* easy = transfer.easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  for (const HttpHeader& header : request.headers) {
    // libcurl sends a header with an empty value only in the "Name;" form.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    transfer.header_lines = curl_slist_append(transfer.header_lines, line.c_str());
  }
  // Otherwise libcurl asks a large body to wait for "100 Continue", up to a second.
  transfer.header_lines = curl_slist_append(transfer.header_lines, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_lines);
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Tells libcurl not to wait for a body, which an answer to HEAD never has.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // This replaces only the method's name; whether a body is sent is settled below. A POST
    // without a body goes out with an empty one.
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body || request.method == "POST") {
      // Kept in the transfer because CURLOPT_POSTFIELDS stores only the pointer. The size is given
      // separately, so a body may contain NUL bytes.
      transfer.body = request.body.value_or("");
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.data());
    }
  }
  // libcurl takes 0 as no timeout, so a spent deadline becomes 1 ms: -20 remaining gives 1.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
}

// The worker wakes the signal under this same mutex, so once a null has been set the old signal
// can be destroyed.
void attach(detail::Transfer& transfer, WakeSignal* wake) {
  std::lock_guard lock(transfer.mutex);
  transfer.wake = wake;
}

// Detaches and aborts a transfer that the coroutine leaves without handing it on.
struct AbortGuard {
  detail::CurlWorker& worker;
  std::shared_ptr<detail::Transfer> transfer;
  ~AbortGuard() {
    // Empty after `send` has passed the transfer to a response.
    if (!transfer) return;
    attach(*transfer, nullptr);
    worker.abort(std::move(transfer));
  }
};

ClientError error_of(ClientError::Kind kind, std::string url = {}) { return ClientError{kind, std::move(url)}; }

}  // namespace

HttpResponse::HttpResponse(std::shared_ptr<detail::CurlWorker> worker, std::shared_ptr<detail::Transfer> transfer,
                           std::unique_ptr<WakeSignal> wake, std::string url)
    : worker_(std::move(worker)), transfer_(std::move(transfer)), wake_(std::move(wake)), url_(std::move(url)) {
  // Copied under the lock, since the worker may still be writing to the transfer while the body
  // arrives.
  std::lock_guard lock(transfer_->mutex);
  status_ = static_cast<std::uint16_t>(transfer_->status);
  headers_ = transfer_->headers;
}

HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;

HttpResponse::~HttpResponse() {
  // A moved-from response holds no transfer and has nothing to release.
  if (!transfer_) return;
  bool finished = false;
  {
    std::lock_guard lock(transfer_->mutex);
    finished = transfer_->finished;
    transfer_->wake = nullptr;
  }
  if (!finished) worker_->abort(std::move(transfer_));
}

// Gives the next non-empty piece, or an empty string at the end of the body. Bytes already
// received are handed out before the outcome is looked at, so a failure shows only after them. The
// state is checked again after each wake, because a wake may announce bytes already taken.
boost::asio::awaitable<std::expected<std::string, ClientError>> HttpResponse::next_piece() {
  for (;;) {
    std::string piece;
    bool resume = false;
    {
      std::lock_guard lock(transfer_->mutex);
      if (!transfer_->pending.empty()) {
        piece.swap(transfer_->pending);
        resume = transfer_->paused;
      } else if (transfer_->finished) {
        if (transfer_->result == CURLE_OK) co_return std::string();
        co_return std::unexpected(error_of(ClientError::Kind::body));
      }
    }
    if (!piece.empty()) {
      if (resume) worker_->resume(transfer_);
      co_return piece;
    }
    if (!co_await wake_->wait()) co_return std::unexpected(error_of(ClientError::Kind::body));
  }
}

boost::asio::awaitable<std::expected<std::string, ClientError>> HttpResponse::read_body(std::size_t limit) {
  std::string body;
  for (;;) {
    auto piece = co_await next_piece();
    if (!piece) co_return std::unexpected(piece.error());
    if (piece->empty()) co_return body;
    // The subtraction cannot wrap, as accepted pieces never exceed the limit. With a limit of 10
    // and 7 bytes held, a piece of 3 fits and one of 4 is refused.
    if (piece->size() > limit - body.size()) co_return std::unexpected(error_of(ClientError::Kind::body));
    body += *piece;
  }
}

HttpClient::HttpClient(std::chrono::milliseconds total_timeout, std::shared_ptr<detail::CurlWorker> worker)
    : total_timeout_(total_timeout), worker_(std::move(worker)) {}

HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(std::chrono::seconds total_timeout) {
  return create_with_deadline(std::chrono::duration_cast<std::chrono::milliseconds>(total_timeout));
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create_with_deadline(
    std::chrono::milliseconds total_timeout) {
  auto worker = detail::CurlWorker::start();
  if (!worker) return std::unexpected(worker.error());
  return std::shared_ptr<HttpClient>(new HttpClient(total_timeout, std::move(*worker)));
}

boost::asio::awaitable<std::expected<HttpResponse, ClientError>> HttpClient::send(HttpRequest request) {
  auto executor = co_await boost::asio::this_coro::executor;
  // Fixed once for all redirects: with 30 seconds in total, a first hop that takes 12 leaves 18
  // for the next. The body of the final answer counts against it too.
  const auto deadline = Clock::now() + total_timeout_;
  auto target = parse_http_url(request.url);
  if (!target || !is_buildable(request)) co_return std::unexpected(error_of(ClientError::Kind::builder));

  // Declared outside the loop so that it outlives each hop's guard, which detaches it.
  auto wake = std::make_unique<WakeSignal>(executor);
  for (int redirects = 0;; ++redirects) {
    // Each hop gets a fresh transfer; leaving the iteration aborts the previous one with its body
    // unread.
    AbortGuard guard{*worker_, worker_->new_transfer()};
    detail::Transfer& transfer = *guard.transfer;
    if (transfer.easy == nullptr) co_return std::unexpected(error_of(ClientError::Kind::builder));
    // Attached before the add, so that no event of the transfer goes unannounced.
    attach(transfer, wake.get());
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    configure(transfer, request, target->url, remaining);
    worker_->add(guard.transfer);

    for (;;) {
      {
        std::lock_guard lock(transfer.mutex);
        if (transfer.head_done || transfer.finished) break;
      }
      if (!co_await wake->wait()) co_return std::unexpected(error_of(ClientError::Kind::request, target->url));
    }
    long status = 0;
    std::string location;
    {
      std::lock_guard lock(transfer.mutex);
      // The transfer ended before a full head came, which is a failure whatever its result code.
      if (!transfer.head_done) co_return std::unexpected(error_of(ClientError::Kind::request, target->url));
      status = transfer.status;
      for (const auto& [name, value] : transfer.headers) {
        // If the header is repeated, the last one counts.
        if (name == "location") location = value;
      }
    }
    // A redirect status without a location is handed to the caller as an ordinary answer.
    if (!detail::is_redirect_status(status) || location.empty()) {
      // Emptying the guard keeps its destructor from aborting the transfer that the response now
      // owns.
      co_return HttpResponse(worker_, std::exchange(guard.transfer, nullptr), std::move(wake), target->url);
    }

    // With a limit of 3, three redirects are followed and a fourth is the error.
    if (redirects == kMaxRedirects) co_return std::unexpected(error_of(ClientError::Kind::redirect, target->url));
    auto next = detail::follow_redirect(request, *target, status, location);
    if (!next) co_return std::unexpected(next.error());
    target = std::move(*next);
  }
}

}  // namespace qw::provider
