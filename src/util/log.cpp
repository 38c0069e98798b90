/*
 * Turns one event into one text line and writes it to a process-wide sink. The sink is created at
 * most once, and log_event reads its filter, colour choice and stream through the same pointer. An
 * event passes the filter first, then its line is built in a local string, and only the finished
 * line is written under the lock.
 */
#include "util/log.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "util/time.h"

namespace qw::util {
namespace {

struct Logger {
  LogFilter filter;
  bool color;
  std::FILE* out;
  // Held for the write and the flush only; each thread builds its line without it.
  std::mutex write_mutex;
};

// The one process-wide sink: set once at start, read by every thread afterwards. A logger is the
// single piece of state that has to be reachable from code that holds no handle (library callbacks).
std::once_flag installed_once;
Logger* installed = nullptr;

// Labels are padded to five characters, so the targets after them start in the same column.
std::string_view level_label(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "ERROR";
    case LogLevel::warn: return " WARN";
    case LogLevel::info: return " INFO";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::trace: return "TRACE";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string_view level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::error: return "\x1b[31m";
    case LogLevel::warn: return "\x1b[33m";
    case LogLevel::info: return "\x1b[32m";
    case LogLevel::debug: return "\x1b[34m";
    case LogLevel::trace: return "\x1b[35m";
  }
  return "";
}

}  // namespace

bool install_logger(LogFilter filter, bool color, std::FILE* out) {
  bool done = false;
  std::call_once(installed_once, [&] {
    // Runs for the first caller only; on later calls the lambda is skipped, so `done` stays false
    // and their arguments are dropped.
    installed = new Logger{std::move(filter), color, out, {}};  // lives until the process ends
    done = true;
  });
  return done;
}

bool log_enabled(LogLevel level, std::string_view target) {
  return installed != nullptr && installed->filter.enabled(level, target);
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  // Also guards the uses of `installed` below, which is null until a logger is installed.
  if (!log_enabled(level, target)) return;
  const bool color = installed->color;
  std::string line;
  line.reserve(96 + message.size());
  if (color) line += "\x1b[2m";
  line += format_rfc3339_micros(std::chrono::system_clock::now());
  if (color) line += "\x1b[0m";
  line += ' ';
  if (color) line += level_colour(level);
  line += level_label(level);
  if (color) line += "\x1b[0m";
  line += ' ';
  if (color) line += "\x1b[2m";
  line += target;
  line += ':';
  if (color) line += "\x1b[0m";
  line += ' ';
  line += message;
  for (const LogField& field : fields) {
    line += ' ';
    if (color) line += "\x1b[3m";
    line += field.name;
    if (color) line += "\x1b[0m";
    line += '=';
    line += field.value;
  }
  line += '\n';
  // One fwrite of the whole line, flushed under the same lock, keeps lines from different threads
  // apart.
  std::lock_guard lock(installed->write_mutex);
  std::fwrite(line.data(), 1, line.size(), installed->out);
  std::fflush(installed->out);
}

}  // namespace qw::util
