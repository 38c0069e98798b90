/*
 * Checks how project paths are brought to one form and how the result is split into parent and
 * name. A table pairs each input with the normalised path or the message of its refusal, and one
 * loop runs the rows and checks the status, code and null details of each refusal as well. Rows
 * with two faults pin which of them is reported.
 */
#include "projects/project_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qw::projects {
namespace {

constexpr std::string_view kRelative = "请使用项目内相对路径";
constexpr std::string_view kUtf8 = "项目路径需要 UTF-8";
constexpr std::string_view kEmpty = "文件或子目录路径为空";

struct Case {
  std::string input;
  std::string want;  // the normalised path, or the failure's message
  bool ok;
};

// Joins count copies of part with slashes and puts none at the end: "a" and 3 give "a/a/a".
std::string repeated(std::string_view part, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + std::string(part);
  return path;
}

// A colon ending the first kept part is refused, as in "z:", "ab:/c" and "./x:/y", while "a/b:"
// and "1:x" pass. The 256-part path has just 511 bytes (256 letters, 255 slashes), so the part
// bound is tested apart from the byte bound. The row with a NUL gives its length, 5, because the
// literal would otherwise end at "a/b".
const Case kCases[] = {
    {"docs\\report.docx", "docs/report.docx", true},
    {"./a//b/./c/", "a/b/c", true},
    {"a b/ c.txt", "a b/ c.txt", true},
    {"A/B.Tar.GZ", "A/B.Tar.GZ", true},
    {"a/b:", "a/b:", true},
    {"1:x", "1:x", true},
    {"a\\\\b//c", "a/b/c", true},
    {"", std::string(kEmpty), false},
    {".", std::string(kEmpty), false},
    {"./", std::string(kEmpty), false},
    {"//", std::string(kRelative), false},
    {"/etc/passwd", std::string(kRelative), false},
    {"\\server\\share", std::string(kRelative), false},
    {"C:\\x", std::string(kRelative), false},
    {"z:", std::string(kRelative), false},
    {"../x.txt", std::string(kRelative), false},
    {"a/../b", std::string(kRelative), false},
    {"a/..", std::string(kRelative), false},
    {std::string("a/b\0c", 5), std::string(kRelative), false},
    {"ab:/c", std::string(kRelative), false},
    {"./x:/y", std::string(kRelative), false},
    {"a/\xff/b", std::string(kUtf8), false},
    // The first failing part decides: the bad UTF-8 comes before the "..".
    {"\xc3/..", std::string(kUtf8), false},
    {"../\xc3", std::string(kRelative), false},
    // The bound: 256 parts and 4096 bytes pass, one more of either does not.
    {repeated("a", 256), repeated("a", 256), true},
    {repeated("a", 257), std::string(kRelative), false},
    {std::string(4096, 'x'), std::string(4096, 'x'), true},
    {std::string(4097, 'x'), std::string(kRelative), false},
    // Empty parts do not count towards the part bound.
    {repeated("a", 200) + std::string(50, '/'), repeated("a", 200), true},
};

TEST(NormalizeProjectPath, Cases) {
  for (const Case& c : kCases) {
    // Long inputs are cut to 60 bytes to keep the trace readable.
    SCOPED_TRACE(c.input.size() > 60 ? c.input.substr(0, 60) + "…" : c.input);
    auto normalized = normalize_project_path(c.input);
    if (c.ok) {
      // A failed assertion leaves the test, so the rows after it do not run; it also guards the
      // dereference below.
      ASSERT_TRUE(normalized.has_value()) << normalized.error().message;
      EXPECT_EQ(*normalized, c.want);
    } else {
      ASSERT_FALSE(normalized.has_value()) << *normalized;
      EXPECT_EQ(normalized.error().status, 422);
      EXPECT_EQ(normalized.error().code, "invalid_input");
      EXPECT_EQ(normalized.error().message, c.want);
      EXPECT_TRUE(normalized.error().details.is_null());
    }
  }
}

TEST(SplitProjectPath, ParentAndName) {
  EXPECT_EQ(split_project_path("a/b/c.md").parent, "a/b");
  EXPECT_EQ(split_project_path("a/b/c.md").name, "c.md");
  EXPECT_EQ(split_project_path("top.md").parent, "");
  EXPECT_EQ(split_project_path("top.md").name, "top.md");
}

}  // namespace
}  // namespace qw::projects
