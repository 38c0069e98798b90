/*
 * Checks load_config by writing TOML into a temporary folder and comparing either the loaded
 * fields or the exact error text. Several tests start from one valid text and change a single
 * piece of it with load_variant, which hands over to load_text; that fills in the folder, writes
 * the file and loads it. The prompt files must exist before this, because loading reads them.
 * Expected errors quote line and column numbers, so moving a line of the valid text changes the
 * messages too.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace qw::app {
namespace {

// A complete configuration; `{dir}` stands for the test's folder.
constexpr std::string_view kValid = R"(host = "127.0.0.1"
port = 8080
database = "{dir}/data/qw.db"
frontend_directory = "web"
allowed_origins = ["http://localhost:5173"]
max_request_bytes = 1048576

[provider]
protocol = "chat_completions"
base_url = "https://models.example"
default_model = "m1"
allowed_models = ["m1", "m2"]
request_timeout_seconds = 120
max_output_tokens = 4096
models_cache_seconds = 300

[prompts]
discussion = "{dir}/discussion.md"
rewrite = "{dir}/rewrite.md"
relation = "{dir}/relation.md"
)";

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again: "a" to "aa" turns "aba" into "aabaa".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position and would keep the loop running. Returning early
  // also lets load_variant("", "") mean the unchanged valid file.
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own folder and files
// changed by one test do not reach the next.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each prompt file holds its own mode name. A test that needs other content overwrites the
    // file before loading.
    for (const char* mode : {"discussion", "rewrite", "relation"}) dir_.write(std::string(mode) + ".md", mode);
  }

  // Loads kValid with `from` replaced by `to`.
  std::expected<Config, std::string> load_variant(std::string_view from, std::string_view to) {
    // The variant is made while "{dir}" is still in the text, so `from` can match paths written
    // with it and `to` may use it as well. If `from` is not found, the file simply stays valid.
    std::string text = replace_all(std::string(kValid), from, to);
    return load_text(text);
  }
  std::expected<Config, std::string> load_text(std::string_view text) {
    return load_config(dir_.write("server.toml", replace_all(std::string(text), "{dir}", dir_.path().string())));
  }

  test::TempDir dir_;
};

// kValid leaves out several keys on purpose. The archive limit and page size must then take their
// defaults (268435456 is 256 * 1024 * 1024), while optional settings without a default stay empty.
TEST_F(ConfigTest, ReadsEveryKeyAndFillsDefaults) {
  // Replaces the file from SetUp with one that has a byte order mark, a trailing space and a
  // newline, so trimming at either end would show.
  dir_.write("discussion.md", "\xEF\xBB\xBFkeep me \n");
  auto config = load_variant("", "");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->host, "127.0.0.1");
  EXPECT_EQ(config->port, 8080);
  EXPECT_EQ(config->max_archive_bytes, 268435456u);
  EXPECT_EQ(config->project_page_size, 200u);
  EXPECT_EQ(config->provider.protocol, Protocol::chat_completions);
  EXPECT_FALSE(config->provider.api_key_environment);
  EXPECT_TRUE(config->provider.headers.empty());
  EXPECT_FALSE(config->provider.max_input_characters);
  EXPECT_EQ(config->prompts.at("discussion"), "\xEF\xBB\xBFkeep me \n");  // unchanged, BOM included
  // The test never makes this folder; loading creates the parent folder of the database path.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "data"));
}

TEST_F(ConfigTest, AcceptsOptionalKeysHeadersAndUnknownKeys) {
  // The new lines follow the last key of [provider] and so belong to that table. The unknown key
  // with a nested value must be skipped, and a tab inside a header value is accepted, unlike the
  // line break in kFailures.
  auto config = load_variant("models_cache_seconds = 300",
                             "models_cache_seconds = 300\napi_key_environment = \"KEY\"\nmax_input_characters = 9\n"
                             "vision_models = [\"m2\"]\nwhatever = [1, {a = 2}]\n"
                             "headers = { X-Custom-Name = \"v\", empty = \"\", \"tab\" = \"a\\tb\" }");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->provider.api_key_environment, "KEY");
  EXPECT_EQ(config->provider.max_input_characters, 9u);
  EXPECT_EQ(config->provider.headers.at("X-Custom-Name"), "v");
  EXPECT_EQ(config->provider.headers.at("empty"), "");
  EXPECT_EQ(config->provider.vision_models, std::vector<std::string>{"m2"});
}

// `name` only labels the case in test output, `from` and `to` are the single edit, and `message`
// is the complete error, in which "{dir}" may stand for the test folder.
struct FailureCase {
  std::string_view name, from, to, message;
};

// Each case changes the valid file in one place and names the exact message.
const FailureCase kFailures[] = {
    {"port out of range", "port = 8080", "port = 70000",
     "TOML parse error at line 2, column 8\n  |\n2 | port = 70000\n  |        ^^^^^\n"
     "invalid value: integer `70000`, expected u16\n"},
    {"negative port", "port = 8080", "port = -1",
     "TOML parse error at line 2, column 8\n  |\n2 | port = -1\n  |        ^^\ninvalid value: integer `-1`, expected u16\n"},
    {"quoted port", "port = 8080", "port = \"80\"",
     "TOML parse error at line 2, column 8\n  |\n2 | port = \"80\"\n  |        ^^^^\n"
     "invalid type: string \"80\", expected u16\n"},
    {"host and port absent", "host = \"127.0.0.1\"\nport = 8080\n", "",
     "TOML parse error at line 1, column 1\n  |\n1 | database = \"{dir}/data/qw.db\"\n  | ^\nmissing field `host`\n"},
    {"root keys in byte order", "port = 8080", "port = true\n[provider.x]",
     "TOML parse error at line 2, column 8\n  |\n2 | port = true\n  |        ^^^^\n"
     "invalid type: boolean `true`, expected u16\n"},
    {"missing provider key at its table", "base_url = \"https://models.example\"\n", "",
     "TOML parse error at line 8, column 1\n  |\n8 | [provider]\n  | ^^^^^^^^^^\nmissing field `base_url`\n"},
    {"unknown protocol", "protocol = \"chat_completions\"", "protocol = \"chat\"",
     "TOML parse error at line 9, column 12\n  |\n9 | protocol = \"chat\"\n  |            ^^^^^^\n"
     "unknown variant `chat`, expected `chat_completions` or `anthropic_messages`\n"},
    {"numeric protocol", "protocol = \"chat_completions\"", "protocol = 5",
     "TOML parse error at line 9, column 12\n  |\n9 | protocol = 5\n  |            ^\nwanted string or table\n"},
    {"u32 out of range", "max_output_tokens = 4096", "max_output_tokens = 4294967296",
     "TOML parse error at line 14, column 21\n   |\n14 | max_output_tokens = 4294967296\n   |                     ^^^^^^^^^^\n"
     "invalid value: integer `4294967296`, expected u32\n"},
    {"list with a number", "allowed_origins = [\"http://localhost:5173\"]", "allowed_origins = [\"a\", 1]",
     "TOML parse error at line 5, column 25\n  |\n5 | allowed_origins = [\"a\", 1]\n  |                         ^\n"
     "invalid type: integer `1`, expected a string\n"},
    {"required mode absent", "discussion = \"{dir}/discussion.md\"\n", "", "缺少提示词配置：discussion"},
    {"second mode absent", "rewrite = \"{dir}/rewrite.md\"\n", "", "缺少提示词配置：rewrite"},
    {"missing prompt file wins over a missing mode", "relation = \"{dir}/relation.md\"\n",
     "canvas = \"{dir}/nope.md\"\n", "No such file or directory (os error 2)"},
    {"default model differs in case", "default_model = \"m1\"", "default_model = \"M1\"",
     "默认模型需要包含在允许的模型列表中"},
    {"empty model list", "allowed_models = [\"m1\", \"m2\"]", "allowed_models = []", "默认模型需要包含在允许的模型列表中"},
    {"header name with a space", "models_cache_seconds = 300", "models_cache_seconds = 300\nheaders = { \"a b\" = \"v\" }",
     "invalid HTTP header name"},
    {"header value with a line break", "models_cache_seconds = 300",
     "models_cache_seconds = 300\nheaders = { a = \"x\\ny\" }", "failed to parse header value"},
};

// Positions point at the offending value: in `port = 70000` it starts at column 8 and gets five
// carets, and 70000 exceeds the u16 maximum of 65535. A missing key is reported at its table, or
// at the start of the file for the root. The table also fixes which error wins: with host and port
// both absent only host is named, and an unreadable prompt file is reported before a missing mode.
TEST_F(ConfigTest, RefusesWithExactMessages) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    auto config = load_variant(c.from, c.to);
    // Must be an ASSERT, because error() may only be read when loading failed.
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), replace_all(std::string(c.message), "{dir}", dir_.path().string()));
  }
}

// The provider may also be an array whose values are taken by position instead of by key.
TEST_F(ConfigTest, ReadsProviderAsArrayOfItsValues) {
  // Kept apart from the head because the provider key belongs to the root and has to stand before
  // the first table header.
  const std::string prompts = "[prompts]\ndiscussion = \"{dir}/discussion.md\"\nrewrite = \"{dir}/rewrite.md\"\n"
                              "relation = \"{dir}/relation.md\"\n";
  const std::string head = "host = \"h\"\nport = 1\ndatabase = \"qw.db\"\nfrontend_directory = \"w\"\n"
                           "allowed_origins = []\nmax_request_bytes = 1\n";
  // The twelve values follow a fixed order: the eleventh, 4, is read as max_input_image_bytes and
  // the twelfth, 5, as models_cache_seconds.
  auto config = load_text(head + "provider = [\"anthropic_messages\", \"u\", \"K\", {}, \"m\", [\"m\"], 1, 2, 3, [], 4, 5]\n" +
                          prompts);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->provider.protocol, Protocol::anthropic_messages);
  EXPECT_EQ(config->provider.max_input_image_bytes, 4u);
  EXPECT_EQ(config->provider.models_cache_seconds, 5u);

  // Two values are too few, and the error points at the whole array, which begins at column 12.
  auto short_array = load_text(head + "provider = [\"chat_completions\", \"u\"]\n" + prompts);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(),
            "TOML parse error at line 7, column 12\n  |\n7 | provider = [\"chat_completions\", \"u\"]\n"
            "  |            ^^^^^^^^^^^^^^^^^^^^^^^^^\ninvalid length 2, expected struct Provider with 12 elements\n");
}

// Covers three stages in turn: the file cannot be opened, its bytes are not UTF-8, and its text is
// not valid TOML.
TEST_F(ConfigTest, RefusesUnreadableFiles) {
  auto missing = load_config(dir_.file("absent.toml"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // The byte 0xFF cannot occur in UTF-8, so the file is refused before any TOML error is reported.
  auto not_utf8 = load_config(dir_.write("bad.toml", "host = \"\xff\"\n"));
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "stream did not contain valid UTF-8");

  auto duplicate = load_text(std::string(kValid) + "[provider]\n");
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().starts_with("TOML parse error at line 21, column ")) << duplicate.error();
}

// A bare file name has no parent folder, so there is nothing to create and loading must still
// succeed.
TEST_F(ConfigTest, BareDatabaseFileNameCreatesNoFolder) {
  auto config = load_variant("database = \"{dir}/data/qw.db\"", "database = \"qw.db\"");
  ASSERT_TRUE(config) << config.error();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data"));
}

}  // namespace
}  // namespace qw::app
