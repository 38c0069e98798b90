/*
 * Runs load_dotenv on files written to a temporary directory and checks the result through the
 * process environment or the returned error. Variables outlive the test that sets them, so a test
 * must set or clear its names before loading.
 */
#include "main/dotenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace qw::main {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "<unset>" : value;
}

TEST(Dotenv, SetsOnlyVariablesNotAlreadyPresent) {
  test::TempDir dir;
  // This value must survive the file's own QW_DOTENV_KEEP line, and QW_DOTENV_REF then expands to
  // it: from-environment/x, not from-file/x.
  setenv("QW_DOTENV_KEEP", "from-environment", 1);
  unsetenv("QW_DOTENV_PLAIN");
  unsetenv("QW_DOTENV_QUOTED");
  unsetenv("QW_DOTENV_SINGLE");
  unsetenv("QW_DOTENV_REF");
  auto path = dir.write(".env",
                        "\xEF\xBB\xBF# comment\r\n\r\nQW_DOTENV_KEEP=from-file\r\n"
                        "export QW_DOTENV_PLAIN = plain value # trailing comment\n"
                        "QW_DOTENV_QUOTED=\"a\\nb #not a comment\"\n"
                        "QW_DOTENV_SINGLE='$literal \\n'\n"
                        "QW_DOTENV_REF=${QW_DOTENV_KEEP}/x\n");
  ASSERT_TRUE(load_dotenv(path));
  EXPECT_EQ(env("QW_DOTENV_KEEP"), "from-environment");
  EXPECT_EQ(env("QW_DOTENV_PLAIN"), "plain value");
  EXPECT_EQ(env("QW_DOTENV_QUOTED"), "a\nb #not a comment");
  EXPECT_EQ(env("QW_DOTENV_SINGLE"), "$literal \\n");
  EXPECT_EQ(env("QW_DOTENV_REF"), "from-environment/x");
}

TEST(Dotenv, MissingFileIsNoFailure) {
  test::TempDir dir;
  EXPECT_TRUE(load_dotenv(dir.file(".env")));
}

TEST(Dotenv, NamesTheLineThatCannotBeRead) {
  test::TempDir dir;
  auto result = load_dotenv(dir.write(".env", "GOOD=1\nBAD LINE\n"));
  ASSERT_FALSE(result);
  // The index is a zero-based offset within the line: in BAD LINE, 4 is the L.
  EXPECT_EQ(result.error(), "Error parsing line: 'BAD LINE', error at line index: 4");
}

}  // namespace
}  // namespace qw::main
