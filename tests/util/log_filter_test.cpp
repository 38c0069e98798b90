#include "util/log_filter.h"

#include <gtest/gtest.h>

#include "util/log.h"

namespace qw::util {
namespace {

struct Case {
  std::string_view filter, target;
  LogLevel level;
  bool enabled;
};

const Case kCases[] = {
    {kDefaultLogFilter, "quillweave", LogLevel::info, true},
    {kDefaultLogFilter, "quillweave::error", LogLevel::error, true},
    {kDefaultLogFilter, "quillweave", LogLevel::debug, false},
    {kDefaultLogFilter, "http_trace", LogLevel::debug, false},  // only failed requests show
    {kDefaultLogFilter, "http_trace", LogLevel::error, true},
    {kDefaultLogFilter, "quillweaver", LogLevel::error, false},  // a prefix is not a parent
    {kDefaultLogFilter, "nghttp2", LogLevel::error, false},
    {"debug", "anything", LogLevel::debug, true},
    {"warn,quillweave=trace", "quillweave::db", LogLevel::trace, true},
    {"warn,quillweave=trace", "other", LogLevel::info, false},
    {"quillweave=info,quillweave::error=off", "quillweave::error", LogLevel::error, false},
    {"QUILLWEAVE=INFO", "QUILLWEAVE", LogLevel::info, true},
};

TEST(LogFilter, MostSpecificDirectiveDecides) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + std::string(c.target));
    auto filter = LogFilter::parse(c.filter);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled);
  }
}

TEST(LogFilter, RefusesMalformedDirectives) {
  for (std::string_view bad : {"loud", "quillweave=loud", "=info", "a b=info"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(LogFilter::parse(bad));
  }
}

}  // namespace
}  // namespace qw::util
