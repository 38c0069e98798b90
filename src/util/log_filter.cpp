/*
 * Parses a comma-separated filter text into directives and decides from them whether an event is
 * logged. Parsing is all or nothing: one bad item rejects the whole text. A query scans the
 * directives in their written order and lets the longest covering target decide, with levels
 * compared as numbers from 0 (off) to 5 (trace).
 */
#include "util/log_filter.h"

#include <array>
#include <utility>

namespace qw::util {
namespace {

// The position of each entry must equal its number and the LogLevel value, since log_level_name
// indexes this table by level. "off" has no LogLevel of its own.
constexpr std::array<std::pair<std::string_view, int>, 6> kLevels{{
    {"off", 0}, {"error", 1}, {"warn", 2}, {"info", 3}, {"debug", 4}, {"trace", 5}}};

// Ignores ASCII letter case, so "WARN" gives 2.
std::optional<int> level_from_name(std::string_view name) {
  for (const auto& [level_name, value] : kLevels) {
    if (name.size() != level_name.size()) continue;
    bool same = true;
    for (std::size_t idx = 0; idx < name.size() && same; ++idx) {
      char lower = name[idx] >= 'A' && name[idx] <= 'Z' ? static_cast<char>(name[idx] - 'A' + 'a') : name[idx];
      same = lower == level_name[idx];
    }
    if (same) return value;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.';
}

// Matches whole "::" segments: "http" covers "http" and "http::client" but not "http_trace", whose
// rest starts with "_".
bool covers(std::string_view directive_target, std::string_view target) {
  if (directive_target.empty()) return true;
  if (!target.starts_with(directive_target)) return false;
  return target.size() == directive_target.size() || target.substr(directive_target.size()).starts_with("::");
}

}  // namespace

std::string_view log_level_name(LogLevel level) { return kLevels[static_cast<std::size_t>(level)].first; }

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  while (true) {
    std::size_t comma = directives.find(',');
    std::string_view item = trim(directives.substr(0, comma));
    // Empty items are skipped, so a trailing comma does no harm, and an empty text gives a filter
    // without directives, which enables nothing.
    if (!item.empty()) {
      std::size_t equals = item.find('=');
      std::string_view target = equals == std::string_view::npos ? std::string_view{} : trim(item.substr(0, equals));
      // An item without "=" is read as a level, so a lone target name is refused. Only the first
      // "=" splits: "a=b=info" leaves the level "b=info", which is refused too.
      std::string_view level = equals == std::string_view::npos ? item : trim(item.substr(equals + 1));
      auto value = level_from_name(level);
      if (!value) return std::nullopt;
      // "=info" is refused rather than taken as a bare level.
      if (equals != std::string_view::npos && target.empty()) return std::nullopt;
      for (char c : target) {
        if (!is_target_char(c)) return std::nullopt;
      }
      filter.directives_.push_back({std::string(target), *value});
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  return filter;
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& directive : directives_) {
    if (!covers(directive.target, target)) continue;
    // The later of two equally specific directives wins, as a user appending one expects.
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  // Levels start at 1, so a maximum of 0 refuses them all. With "info,http=off", target "http"
  // matches both directives, the longer one wins, and even errors are dropped.
  return best != nullptr && static_cast<int>(level) <= best->max_level;
}

}  // namespace qw::util
