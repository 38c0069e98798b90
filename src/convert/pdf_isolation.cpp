/*
 * Extracts the page texts of a PDF in a forked child, which inherits the input bytes through fork
 * and answers over a pipe in frames. The child drops inherited descriptors, restores default
 * signals, sets its limits, and only then lets poppler at the bytes; it ends with a done frame and
 * `_exit`. The parent collects the output until end of file or the deadline, reaps the child, and
 * then judges the result in a fixed order: timeout, signal, exit status, completeness of the
 * frames. Pages or the extractor's own error text are handed on only after all four.
 */
#include "convert/pdf_isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <poppler-global.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "convert/pdf_text.h"
#include "util/log.h"

namespace qw::convert {

namespace {

// The child writes frames: one kind byte, an 8-byte little-endian length, the payload.
constexpr char kFramePage = 'P';
constexpr char kFrameFailure = 'F';
constexpr char kFrameMessage = 'M';
constexpr char kFrameDone = 'D';
// The child's exit status when memory ran out (std::bad_alloc under its address-space limit).
constexpr int kExitOutOfMemory = 3;
// A hostile file can make poppler complain about every object: the log gets the first ones.
constexpr int kMaxForwardedMessages = 50;

constexpr std::string_view kLogTarget = "quillweave::convert";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// ---- in the child: only plain system calls and poppler, never the parent's logger or locks ----

bool write_all(int fd, const char* data, std::size_t size) {
  // A pipe may accept only part of a large write, so the loop goes on from the first unwritten
  // byte; an interrupted call is repeated.
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A payload of 300 bytes (0x12C) gets the length bytes 2C 01 and six zeros. An empty payload is
// valid and leaves just the nine header bytes.
bool write_frame(int fd, char kind, std::string_view payload) {
  char header[9];
  header[0] = kind;
  std::uint64_t length = payload.size();
  for (int i = 0; i < 8; ++i) header[1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return write_all(fd, header, sizeof header) && write_all(fd, payload.data(), payload.size());
}

struct MessageSink {
  int fd;
  int forwarded = 0;
};

void forward_poppler_message(const std::string& message, void* closure) {
  auto* sink = static_cast<MessageSink*>(closure);
  if (sink->forwarded >= kMaxForwardedMessages) return;
  ++sink->forwarded;
  write_frame(sink->fd, kFrameMessage, message);
}

// Soft and hard limit are set to the same value, so an unprivileged child cannot raise it again.
void set_limit(int resource, std::uint64_t value) {
  rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

[[noreturn]] void run_child(std::string_view bytes, const PdfChildLimits& limits, int fd) {
  // Descriptors of the server (its sockets among them) are not the child's business.
  if (fd > 3) close_range(3, static_cast<unsigned>(fd) - 1, 0);
  // With fd 7 the call above closes 3 to 6 and this one 8 and up, leaving the standard streams and
  // the pipe.
  close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
  // The server's threads block signals and route them to its own handlers; the child takes the
  // default actions, so that a stop of the process group or a CPU limit ends it.
  for (int signal_number : {SIGINT, SIGTERM, SIGXCPU, SIGPIPE}) ::signal(signal_number, SIG_DFL);
  // The signal mask survives fork, so without an empty one a blocked signal would stay pending in
  // spite of the default actions set above.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  set_limit(RLIMIT_CPU, limits.cpu_seconds);
  // AddressSanitizer reserves terabytes of address space for its shadow memory, which this limit
  // would forbid.
  if (!kAddressSanitizer) set_limit(RLIMIT_AS, limits.memory_bytes);
  set_limit(RLIMIT_CORE, 0);
  if (limits.crash_for_test) std::abort();
  int exit_status = 0;
  try {
    // poppler keeps only the pointer to the sink, so the sink has to live until extraction is
    // over.
    MessageSink sink{fd};
    poppler::set_debug_error_function(forward_poppler_message, &sink);
    auto pages = extract_pdf_pages(bytes);
    bool written = true;
    if (pages) {
      for (const std::string& page : *pages) written = written && write_frame(fd, kFramePage, page);
    } else {
      // A document that cannot be extracted is still a complete answer: the done frame follows and
      // the exit status is 0, which sets it apart from a crash.
      written = write_frame(fd, kFrameFailure, pages.error());
    }
    written = written && write_frame(fd, kFrameDone, {});
    exit_status = written ? 0 : 1;
  } catch (const std::bad_alloc&) {
    exit_status = kExitOutOfMemory;
  } catch (...) {
    exit_status = 1;
  }
  // `_exit` skips the exit handlers and stdio buffers copied from the parent, which would
  // otherwise run or be flushed a second time.
  _exit(exit_status);
}

// ---- in the parent ----

struct ChildOutput {
  std::string bytes;
  bool timed_out = false;
};

// Returns at end of file, at a read error or at the deadline, with whatever has arrived by then.
// Whether that is complete is left to the frames and the exit status.
ChildOutput read_child(int fd, std::chrono::seconds wall_time) {
  ChildOutput output;
  auto deadline = std::chrono::steady_clock::now() + wall_time;
  char buffer[64 * 1024];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      output.timed_out = true;
      return output;
    }
    pollfd watched{fd, POLLIN, 0};
    // One wait lasts at most 60 seconds, which also keeps the value within an int; the time left
    // is worked out afresh on each turn.
    int ready = ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return output;
    output.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// The payload is a view into the collected output, which must outlive the frame.
struct Frame {
  char kind;
  std::string_view payload;
};

// The frames of a complete output, or none when it breaks off.
std::optional<std::vector<Frame>> parse_frames(std::string_view bytes) {
  std::vector<Frame> frames;
  while (!bytes.empty()) {
    if (bytes.size() < 9) return std::nullopt;
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length |= std::uint64_t{static_cast<unsigned char>(bytes[1 + i])} << (8 * i);
    // Subtracting the header size, already known to be there, avoids the wraparound that adding 9
    // to a huge length could cause.
    if (bytes.size() - 9 < length) return std::nullopt;
    frames.push_back({bytes[0], bytes.substr(9, length)});
    bytes.remove_prefix(9 + length);
  }
  return frames;
}

void log_poppler_messages(const std::vector<Frame>& frames) {
  for (const Frame& frame : frames) {
    if (frame.kind == kFrameMessage) {
      util::log_event(util::LogLevel::warn, kLogTarget, "PDF 解析提示", {{"message", std::string(frame.payload)}});
    }
  }
}

// The cause goes to the log only; the caller gets the fixed text.
std::unexpected<std::string> child_failure(std::string_view text, std::string_view cause) {
  util::log_event(util::LogLevel::warn, kLogTarget, "PDF 文字提取进程失败", {{"cause", std::string(cause)}});
  return std::unexpected(std::string(text));
}

}  // namespace

std::expected<std::vector<std::string>, std::string> extract_pdf_pages_isolated(std::string_view bytes,
                                                                                const PdfChildLimits& limits) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return child_failure(kPdfChildCrashed, std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first because the two closes may overwrite errno.
    int fork_error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return child_failure(kPdfChildCrashed, std::strerror(fork_error));
  }
  if (pid == 0) {
    ::close(fds[0]);
    run_child(bytes, limits, fds[1]);
  }
  ::close(fds[1]);
  // The parent's write end has to be closed by now: while it was open, the child's exit would not
  // bring end of file.
  ChildOutput output = read_child(fds[0], limits.wall_time);
  // The kill must come before the wait below, which would otherwise block for as long as the stuck
  // child runs.
  if (output.timed_out) ::kill(pid, SIGKILL);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  auto frames = parse_frames(output.bytes);
  // Logged before the outcome is judged, so the diagnostics of a failed child are kept too,
  // provided its output ends on a frame boundary.
  if (frames) log_poppler_messages(*frames);
  // Tested ahead of the signal, since a child killed above would otherwise be logged under SIGKILL
  // instead of the wall time.
  if (output.timed_out) return child_failure(kPdfChildOverLimit, "wall time");
  if (WIFSIGNALED(status)) {
    int signal_number = WTERMSIG(status);
    // The kernel enforces the CPU limit with SIGXCPU or, at the hard limit, SIGKILL, so both count
    // as a limit passed.
    bool over_limit = signal_number == SIGXCPU || signal_number == SIGKILL;
    return child_failure(over_limit ? kPdfChildOverLimit : kPdfChildCrashed, strsignal(signal_number));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    bool out_of_memory = WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory;
    return child_failure(out_of_memory ? kPdfChildOverLimit : kPdfChildCrashed,
                         "exit status " + std::to_string(WEXITSTATUS(status)));
  }
  // Empty output parses as zero frames, hence the test before `back()`.
  if (!frames || frames->empty() || frames->back().kind != kFrameDone) {
    return child_failure(kPdfChildCrashed, "incomplete output");
  }
  std::vector<std::string> pages;
  for (const Frame& frame : *frames) {
    if (frame.kind == kFrameFailure) return std::unexpected(std::string(frame.payload));
    if (frame.kind == kFramePage) pages.emplace_back(frame.payload);
  }
  return pages;
}

}  // namespace qw::convert
