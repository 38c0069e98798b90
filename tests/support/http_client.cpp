/*
 * Offers two ways to talk to a server on loopback: fetch makes one whole libcurl transfer, while
 * RawConnection sends and reads bare bytes. read_reply joins the raw side to the parsers,
 * collecting bytes in the caller's buffer and parsing it again from the start until http1_reply or
 * http2_reply finds a whole answer. collect_header works both as libcurl's callback and as the
 * line parser of http1_reply, so both produce header names in the same lower-case form.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <strings.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/http2_frames.h"

namespace qw::test {

namespace {

// The data has no terminating zero, so the length is passed on. Returning any other count would
// make libcurl abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  std::string_view line(data, size * count);
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  if (line.starts_with("HTTP/")) {
    headers->clear();  // a 100 Continue precedes the real head
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name(line.substr(0, colon));
  // std::tolower is undefined for negative values, hence the cast to unsigned char.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  headers->emplace_back(std::move(name), std::string(value));
  return size * count;
}

}  // namespace

// The comparison is exact, so `name` must be given in lower case. The first of several equal names
// wins.
std::optional<std::string> Reply::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// The address keeps port 0, which lets the system choose, and getsockname reads the choice back.
// No connection is made on the socket, so closing it leaves no lingering state on the port.
std::uint16_t free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

Reply fetch(std::uint16_t port, Protocol protocol, const Call& call) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  Reply reply;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + call.target;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Without this libcurl would resolve "/./" and "/../" itself and the server would not see the
  // target as written.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, protocol == Protocol::http2
                                                   ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE
                                                   : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (call.method == "HEAD") {
    // Naming HEAD through CUSTOMREQUEST would change only the word sent, and libcurl would still
    // wait for a body.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (call.method != "GET" || !call.body.empty()) {
    // A GET with a body comes here too, because setting POSTFIELDS below would otherwise turn it
    // into a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  if (!call.body.empty()) {
    // libcurl keeps the pointer without copying, so `call.body` has to stay unchanged until the
    // transfer is over. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  }
  curl_slist* list = nullptr;
  // A name with nothing after the colon removes the header libcurl would add; here that avoids the
  // wait for a 100 Continue.
  list = curl_slist_append(list, "Expect:");
  // libcurl adds a form content type to bodies unless told otherwise; the tests say what they send.
  bool has_type = false;
  for (const auto& h : call.headers) {
    list = curl_slist_append(list, h.c_str());
    if (h.size() >= 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0) has_type = true;
  }
  if (!has_type && !call.body.empty()) list = curl_slist_append(list, "Content-Type:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  CURLcode rc = curl_easy_perform(curl);
  // The list must outlive the transfer, since libcurl does not copy it.
  curl_slist_free_all(list);
  // Only transport errors throw; an answer with status 500 comes back as an ordinary Reply.
  if (rc != CURLE_OK) {
    curl_easy_cleanup(curl);
    throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  long version = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  reply.version = version == CURL_HTTP_VERSION_2_0 ? 20 : 11;
  curl_easy_cleanup(curl);
  return reply;
}

RawConnection::RawConnection(std::uint16_t port, int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect failed");
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a write to a closed peer into an error instead of a SIGPIPE that would end the
    // process; sending then stops quietly.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string RawConnection::read_once(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return {};
  char buf[16384];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string RawConnection::read_some(int timeout_ms) {
  std::string out;
  pollfd p{fd_, POLLIN, 0};
  while (::poll(&p, 1, timeout_ms) > 0) {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    timeout_ms = 100;  // take what follows at once, then return
  }
  return out;
}

std::string RawConnection::read_until_close(int timeout_ms) {
  std::string out;
  pollfd p{fd_, POLLIN, 0};
  // The timeout starts afresh for each wait, so a peer that keeps sending can hold this call for
  // much longer than `timeout_ms`.
  while (::poll(&p, 1, timeout_ms) > 0) {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Pending data is read and thrown away to get to the end, so read whatever the test needs first. A
// reset counts as closed as well.
bool RawConnection::closed_by_peer(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  while (::poll(&p, 1, timeout_ms) > 0) {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

void RawConnection::reset() {
  // Lingering switched on with a time of zero makes close send a reset and drop unsent data.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd_);
  // Tells the destructor that there is nothing left to close.
  fd_ = -1;
}

std::optional<Reply> http1_reply(std::string_view bytes) {
  auto head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos || !bytes.starts_with("HTTP/1.")) return std::nullopt;
  Reply reply;
  reply.version = bytes.starts_with("HTTP/1.1") ? 11 : 10;
  // In "HTTP/1.1 200 OK" the three status digits start at offset 9.
  reply.status = std::stol(std::string(bytes.substr(9, 3)));
  std::size_t length = 0;
  std::size_t at = bytes.find("\r\n") + 2;
  while (at < head_end) {
    std::size_t line_end = bytes.find("\r\n", at);
    std::string line(bytes.substr(at, line_end - at));
    collect_header(line.data(), 1, line.size(), &reply.headers);
    at = line_end + 2;
  }
  // Without a Content-Length the length stays 0, so the answer counts as whole once its head is
  // in, and its body is left empty.
  if (auto value = reply.header("content-length")) length = std::stoul(*value);
  if (bytes.size() - head_end - 4 < length) return std::nullopt;
  reply.body = std::string(bytes.substr(head_end + 4, length));
  return reply;
}

std::optional<Reply> read_reply(RawConnection& conn, Protocol protocol, std::string& got, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Parsing comes before the deadline check, so the last bytes read are still looked at, and a
    // timeout of 0 judges what `got` already holds. Over HTTP/2, `got` must hold everything since
    // the server's first frame.
    auto reply = protocol == Protocol::http1 ? http1_reply(got) : http2_reply(got, 1);
    if (reply || std::chrono::steady_clock::now() >= until) return reply;
    std::string more = conn.read_once(50);
    if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a closed peer polls at once
    got += more;
  }
}

}  // namespace qw::test
