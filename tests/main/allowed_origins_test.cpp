/*
 * Checks that parse_allowed_origins keeps accepted entries byte for byte and in order, and refuses
 * the whole list for one unusable entry, naming that entry by its zero-based index.
 */
#include "main/allowed_origins.h"

#include <gtest/gtest.h>

namespace qw::main {
namespace {

TEST(ParseAllowedOrigins, KeepsValidEntriesAsWritten) {
  std::vector<std::string> configured{"http://localhost:5173", "", "null", "http://例子.中国",
                                      "with\ttab", "http://A.example/"};
  auto parsed = parse_allowed_origins(configured);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->values, configured);
  // Matching is by exact bytes, so a different letter case is a different origin.
  EXPECT_TRUE(parsed->contains("http://A.example/"));
  EXPECT_FALSE(parsed->contains("http://a.example/"));
  EXPECT_TRUE(parse_allowed_origins({}).has_value());
}

TEST(ParseAllowedOrigins, RefusesControlBytesAndTheWildcard) {
  struct Case {
    std::vector<std::string> configured;
    std::string error;
  };
  // The NUL case passes a length of 3, without which the string would end after the a.
  const Case kCases[] = {
      {{"http://ok", "http://bad\n"}, "allowed_origins[1] is not a valid header value"},
      {{std::string("a\0b", 3)}, "allowed_origins[0] is not a valid header value"},
      {{"del\x7f"}, "allowed_origins[0] is not a valid header value"},
      {{"*"}, "allowed_origins[0] is \"*\": list each allowed origin explicitly"},
  };
  for (const Case& c : kCases) {
    auto parsed = parse_allowed_origins(c.configured);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
}  // namespace qw::main
