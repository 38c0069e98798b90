/*
 * Runs one HTTP GET through libcurl on a background thread and splits the body into events while
 * it arrives. The libcurl callbacks fill the body, headers and events under the mutex, and the
 * waiting methods sleep on the condition variable until new data or the end of the transfer
 * satisfies them. The status and completion flag are published together when the transfer is over,
 * so until then status() gives 0 and completed() gives false.
 */
#include "support/event_stream_reader.h"

#include <curl/curl.h>

#include <cctype>
#include <string_view>

namespace qw::test {

EventStreamReader::EventStreamReader(std::uint16_t port, std::string target) {
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  // The URL is captured by value because the thread outlives the constructor's local string.
  thread_ = std::thread([this, url] {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &EventStreamReader::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &EventStreamReader::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    // libcurl leaves the progress callback off by default, and the abort flag is read there.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &EventStreamReader::on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    std::lock_guard lock(mutex_);
    status_ = status;
    ended_ = true;
    // CURLE_OK speaks of the transfer, not the HTTP status, so a fully received 404 also counts as
    // completed.
    completed_ = code == CURLE_OK;
    changed_.notify_all();
  });
}

EventStreamReader::~EventStreamReader() {
  // The flag must be set before the join. on_progress() then returns 1, which makes libcurl give
  // up the transfer and lets the thread finish.
  abort_ = true;
  thread_.join();
}

std::size_t EventStreamReader::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* reader = static_cast<EventStreamReader*>(self);
  std::lock_guard lock(reader->mutex_);
  reader->body_.append(data, size * count);
  reader->parse_blocks();
  reader->changed_.notify_all();
  // Returning less than the full size would make libcurl fail the transfer.
  return size * count;
}

std::size_t EventStreamReader::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* reader = static_cast<EventStreamReader*>(self);
  std::string_view line(data, size * count);
  auto colon = line.find(':');
  // The status line and the blank line that ends the headers carry no field and are passed over.
  if (line.starts_with("HTTP/") || colon == std::string_view::npos) return size * count;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  std::lock_guard lock(reader->mutex_);
  reader->headers_.emplace_back(std::move(name), std::string(value));
  return size * count;
}

int EventStreamReader::on_progress(void* self, long, long, long, long) {
  return static_cast<EventStreamReader*>(self)->abort_ ? 1 : 0;
}

// Every complete block (up to a blank line) becomes one event.
void EventStreamReader::parse_blocks() {
  for (;;) {
    // The caller holds the mutex. parsed_ marks the start of the first unfinished block, so an
    // event split over several deliveries waits in body_ until its blank line comes.
    std::size_t end = body_.find("\n\n", parsed_);
    if (end == std::string::npos) return;
    // The extra character keeps the last line's newline, so the line search below always finds
    // one. For "data: a\n\n" from 0, end is 7, the block has 8 characters and parsed_ becomes 9.
    std::string_view block(body_.data() + parsed_, end - parsed_ + 1);
    parsed_ = end + 2;
    ReceivedEvent event;
    event.arrived = std::chrono::steady_clock::now();
    bool comment_only = true;
    while (!block.empty()) {
      std::size_t line_end = block.find('\n');
      std::string_view line = block.substr(0, line_end);
      block.remove_prefix(line_end + 1);
      if (line.starts_with(":")) continue;
      comment_only = false;
      auto colon = line.find(':');
      std::string_view field = line.substr(0, colon);
      std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
      if (value.starts_with(' ')) value.remove_prefix(1);
      if (field == "event") event.name = value;
      if (field == "id") event.id = std::string(value);
      // Repeated data lines are joined by a newline: "data: a" and "data: b" give "a\nb".
      if (field == "data") event.data += (event.data.empty() ? "" : "\n") + std::string(value);
    }
    if (comment_only) event.name = ":";
    events_.push_back(std::move(event));
  }
}

bool EventStreamReader::wait_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

bool EventStreamReader::wait_events(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The end of the stream also wakes the wait, so a stream that is too short fails at once instead
  // of using up the timeout. The count is then checked again under the same lock.
  return changed_.wait_for(lock, timeout, [this, count] { return events_.size() >= count || ended_; }) &&
         events_.size() >= count;
}

std::vector<ReceivedEvent> EventStreamReader::events() const {
  std::lock_guard lock(mutex_);
  // A copy is returned because the reading thread may still be adding events.
  return events_;
}

long EventStreamReader::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> EventStreamReader::header(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& [n, v] : headers_) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::string EventStreamReader::body() const {
  std::lock_guard lock(mutex_);
  return body_;
}

bool EventStreamReader::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

}  // namespace qw::test
