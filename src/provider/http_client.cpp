#include "provider/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace qw::provider {

namespace {
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user);
void unlock_shared(CURL*, curl_lock_data data, void* user);
}  // namespace

struct HttpClient::Impl {
  // Connections, DNS results and TLS sessions are pooled across every request of the process.
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  ~Impl() {
    if (share != nullptr) curl_share_cleanup(share);
  }
};

namespace {

// `user` is the pool's array of locks, one per kind of shared data.
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) { static_cast<std::mutex*>(user)[data].lock(); }

void unlock_shared(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }

}  // namespace

HttpClient::HttpClient(std::chrono::seconds total_timeout, std::unique_ptr<Impl> impl)
    : total_timeout_(total_timeout), impl_(std::move(impl)) {}

HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(std::chrono::seconds total_timeout) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string("HTTP client: ") + curl_easy_strerror(global));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if ((info->features & CURL_VERSION_SSL) == 0) return std::unexpected(std::string("HTTP client: no TLS support"));

  auto impl = std::make_unique<Impl>();
  impl->share = curl_share_init();
  if (impl->share == nullptr) return std::unexpected(std::string("HTTP client: cannot create its connection pool"));
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, lock_shared);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, unlock_shared);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl->locks);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return std::shared_ptr<HttpClient>(new HttpClient(total_timeout, std::move(impl)));
}

}  // namespace qw::provider
