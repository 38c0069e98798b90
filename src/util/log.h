#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/log_filter.h"

namespace qw::util {

// The program's own log target; targets below it read "quillweave::error" and so on.
inline constexpr std::string_view kAppTarget = "quillweave";
// The target of the per-request trace of the HTTP layer.
inline constexpr std::string_view kRequestTraceTarget = "http_trace";
// The HTTP framework's own target (refused requests), silent by default.
inline constexpr std::string_view kHttpFrameworkTarget = "http";
// The server's own troubles that the operator must see (accepting failing), shown by default.
inline constexpr std::string_view kServerTarget = "quillweave::server";
// The filter used when the environment gives none or an invalid one.
inline constexpr std::string_view kDefaultLogFilter = "quillweave=info,http_trace=info";
// The environment variable that may hold a filter.
inline constexpr const char* kLogFilterVariable = "QW_LOG";

struct LogField {
  std::string_view name;
  std::string value;
};

// Installs the process-wide logger. Until it is installed, events go nowhere. Returns false when a
// logger is already installed (the first one stays). Lines are written whole, so events from
// different threads never interleave.
bool install_logger(LogFilter filter, bool color, std::FILE* out = stdout);

bool log_enabled(LogLevel level, std::string_view target);

// One line: UTC time, level, target, message, then each field as name=value.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

}  // namespace qw::util
