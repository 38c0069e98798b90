/*
 * Starts the process, runs the server coroutine on a group of threads and turns its result into
 * the exit code. The memory setting comes first, while no other thread has been started; then come
 * the I/O context and the logger, whose failures go straight to standard error with code 101. The
 * coroutine's completion handler stores the outcome and stops the context, which lets main join
 * the threads and read it.
 */
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "util/memory_return.h"
#include "main/startup.h"
#include "util/log.h"
#include "util/utf8.h"

namespace {

qw::util::LogFilter log_filter_from_environment() {
  const char* wanted = std::getenv(qw::util::kLogFilterVariable);
  if (wanted != nullptr && qw::util::is_valid_utf8(wanted)) {
    if (auto filter = qw::util::LogFilter::parse(wanted)) return *filter;
  }
  // Reached when the variable is unset, not UTF-8 or does not parse. The default itself must
  // parse, since the result is dereferenced unchecked.
  return *qw::util::LogFilter::parse(qw::util::kDefaultLogFilter);
}

bool colour_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  // A variable that is set but empty counts as unset.
  return no_color == nullptr || *no_color == '\0';
}

void write_stderr_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int main() {
  qw::util::keep_large_blocks_returnable();
  // hardware_concurrency may give 0 when the count is unknown.
  unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::optional<boost::asio::io_context> io;
  try {
    io.emplace(static_cast<int>(workers));
  } catch (const std::exception& failure) {
    write_stderr_line(std::string("Failed building the Runtime: ") + failure.what());
    return 101;
  }
  if (!qw::util::install_logger(log_filter_from_environment(), colour_wanted())) {
    write_stderr_line("Unable to install global subscriber");
    return 101;
  }

  std::optional<std::expected<void, std::string>> outcome;
  boost::asio::co_spawn(*io, qw::main::async_main(),
                        [&](std::exception_ptr crashed, std::expected<void, std::string> result) {
                          if (crashed) {
                            try {
                              std::rethrow_exception(crashed);
                            } catch (const std::exception& failure) {
                              result = std::unexpected(std::string(failure.what()));
                            }
                          }
                          outcome = std::move(result);
                          // Makes run() return on every thread, even with other work still
                          // pending.
                          io->stop();
                        });

  std::vector<std::thread> threads;
  // The main thread is the last worker: for 8 workers this starts 7.
  for (unsigned thread_idx = 1; thread_idx < workers; ++thread_idx) threads.emplace_back([&] { io->run(); });
  io->run();
  for (std::thread& thread : threads) thread.join();

  // The joins order the handler's write before this read, so no lock is needed. The outcome is
  // empty if the context ran out of work before the handler was called.
  if (outcome && *outcome) return 0;
  write_stderr_line("Error: " + (outcome ? outcome->error() : std::string("the server ended unexpectedly")));
  return 1;
}
