#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::util {

enum class LogLevel { error = 1, warn, info, debug, trace };

std::string_view log_level_name(LogLevel level);

// A list of directives "target=level" or a bare "level" (which applies to every target), separated
// by commas. A target also covers the targets below it ("quillweave" covers "quillweave::error");
// the most specific matching directive decides, and a target no directive matches logs nothing.
class LogFilter {
 public:
  // Gives nothing when any directive is malformed, so a typo never silences the log by accident.
  static std::optional<LogFilter> parse(std::string_view directives);

  bool enabled(LogLevel level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty for a bare level
    int max_level;       // 0 turns the target off
  };
  std::vector<Directive> directives_;
};

}  // namespace qw::util
