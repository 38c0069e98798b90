/*
 * Checks the two input limits, characters for text and decoded bytes for images, at the limit
 * itself and just past it. Text limits are tested on contexts built in memory, while image limits
 * need assets stored by the fixture. In both, an absent limit means unlimited, whereas 0 is a real
 * limit.
 */
#include "context/context_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_store_fixture.h"
#include "json/convert.h"

namespace qw::context {
namespace {

using testing::expect_error;
using testing::expect_not_found;

// The size is three bytes per whole group of four characters, less the padding: "QUJDREU=" has two
// groups and one "=", so 6 - 1 = 5.
TEST(DecodedBase64Size, FromTheTextAlone) {
  struct Case {
    std::string text;
    std::uint64_t want;
  };
  const Case kCases[] = {
      {"", 0},         {"QUJD", 3},     {"QUI=", 2},     {"QQ==", 1},
      {"QUJDRA==", 4}, {"QUJDREVG", 6}, {"QUJDREU=", 5}, {"QUJ", 0},  // a partial group adds nothing
      {"====", 0},                                                    // more padding than bytes never goes below zero
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decoded_base64_size(c.text), c.want);
  }
}

records::ContextSource source(std::uint64_t number, std::string document_id, std::string content) {
  records::ContextSource s;
  s.number = number;
  s.document_id = std::move(document_id);
  s.version = 1;
  s.title = "title not counted";
  s.content = std::move(content);
  return s;
}

TEST(CheckContextBudget, TheLimitItselfPasses) {
  records::Context context;
  context.character_count = 10;
  // Both contents count as 2 characters though they take 6 and 5 bytes in UTF-8, so the details
  // must count code points.
  context.sources = {source(1, "d1", "\xE4\xB8\xAD\xE6\x96\x87"), source(2, "d2", "a\xF0\x9F\x98\x80")};
  EXPECT_TRUE(check_context_budget(context, std::nullopt));
  EXPECT_TRUE(check_context_budget(context, 10));
  EXPECT_TRUE(check_context_budget(context, 11));

  // The count of 10 is taken from the context as it stands; it is not the sum of its sources,
  // which is 4.
  auto over = check_context_budget(context, 9);
  ASSERT_FALSE(over);
  expect_error(over.error(), 422, "context_budget_exceeded",
               "所选材料超出本机配置的输入长度，请减少材料或缩小阅读范围");
  EXPECT_EQ(
      json::to_json_text(over.error().details),
      R"({"character_count":10,"max_input_characters":9,"sources":[)"
      R"({"character_count":2,"document_id":"d1","number":1},{"character_count":2,"document_id":"d2","number":2}]})");

  records::Context huge;
  huge.character_count = 1'000'000'000;
  EXPECT_TRUE(check_context_budget(huge, std::nullopt));
  // With no sources the details still carry the list, empty.
  auto none_left = check_context_budget(huge, 0);
  ASSERT_FALSE(none_left);
  EXPECT_EQ(json::to_json_text(none_left.error().details),
            R"({"character_count":1000000000,"max_input_characters":0,"sources":[]})");
}

class VisualImages : public testing::ContextStoreTest {
 protected:
  void SetUp() override {
    ContextStoreTest::SetUp();
    add_asset("png", "w", "image/png", "QUJDRA==");  // 4 bytes
    add_asset("gif", "w", "image/gif", "QUJDREVG");  // 6 bytes
    context_.workspace_id = "w";
    // Naming png for two objects makes three visuals of two assets: 4 + 6 + 4 = 14 bytes.
    context_.visuals = {{"png", {"o1"}}, {"gif", {"o1"}}, {"png", {"o2"}}};
  }

  std::expected<std::vector<records::Asset>, error::ApiError> load(std::optional<std::uint64_t> limit) {
    return locked([&](db::Connection& c) { return load_visual_images(c, context_, limit); });
  }

  records::Context context_;
};

TEST_F(VisualImages, AnAssetNamedTwiceCountsTwice) {
  // No limit and a limit of exactly 14 must behave alike, and the assets come back in the order of
  // the visuals, repeats included.
  for (std::optional<std::uint64_t> limit : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(14)}) {
    auto assets = load(limit);
    ASSERT_TRUE(assets) << assets.error().message;
    ASSERT_EQ(assets->size(), 3u);
    EXPECT_EQ((*assets)[0].id, "png");
    EXPECT_EQ((*assets)[1].id, "gif");
    EXPECT_EQ((*assets)[2].id, "png");
    EXPECT_EQ((*assets)[1].data_base64, "QUJDREVG");
  }
  // One byte below the total. Counting png once would give 10 and wrongly pass.
  auto over = load(13);
  ASSERT_FALSE(over);
  expect_error(over.error(), 422, "image_budget_exceeded", "选中图像超出本机配置的输入大小，请缩小图像范围");
  EXPECT_EQ(json::to_json_text(over.error().details), R"({"image_bytes":14,"max_input_image_bytes":13})");
}

TEST_F(VisualImages, AMissingAssetFailsWithOrWithoutALimit) {
  context_.visuals.push_back({"gone", {"o1"}});
  // The first image alone exceeds a limit of 1, yet the answer is not_found, so a missing asset
  // takes precedence over the budget.
  for (std::optional<std::uint64_t> limit : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1)}) {
    auto assets = load(limit);
    ASSERT_FALSE(assets);
    expect_not_found(assets.error());
  }
}

TEST_F(VisualImages, NoVisualsNeverFail) {
  context_.visuals.clear();
  // Zero bytes do not exceed a limit of zero, so even the tightest limit lets a context without
  // visuals through.
  auto assets = load(0);
  ASSERT_TRUE(assets);
  EXPECT_TRUE(assets->empty());
}

}  // namespace
}  // namespace qw::context
