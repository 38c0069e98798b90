/*
 * Checks the request bodies built from a stored context for the chat completions and the Messages
 * protocol. Most bodies are compared as whole JSON texts, so an extra or absent member fails as
 * well as a wrong one. body_text runs build_reply_body with a fixed model and token limit; the
 * image tests call build_model_messages directly to see where pictures go and when they are
 * refused. The expected tool schema comes from tool_output_schema itself, so these tests check
 * where it is placed, not what it says.
 */
#include "provider/model_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "provider/canvas_tool_schema.h"

namespace qw::provider {
namespace {

using app::Protocol;

// The default mode, discussion, offers no tool, so a test that names no mode gets a body without
// tool members.
records::Context context_of(std::vector<records::Message> messages, records::ContextMode mode = records::ContextMode::discussion) {
  records::Context context;
  context.mode = mode;
  context.messages = std::move(messages);
  return context;
}

records::Asset image(std::string id, std::string filename, std::string data) {
  records::Asset asset;
  asset.id = std::move(id);
  asset.filename = std::move(filename);
  asset.media_type = "image/png";
  asset.data_base64 = std::move(data);
  return asset;
}

// A failed build fails the test and gives "", so the caller's comparison still runs without
// reading an empty result.
std::string body_text(const records::Context& context, const std::vector<records::Asset>& images, Protocol protocol) {
  records::Run run;
  run.model = "m-1";
  auto body = build_reply_body(context, images, run, 100, protocol);
  EXPECT_TRUE(body.has_value());
  return body ? json::to_json_text(*body) : "";
}

std::string schema_text() { return json::to_json_text(*tool_output_schema()); }

TEST(ReplyBody, ChatCompletionsKeepsSystemMessages) {
  // This protocol has no separate system member: the system text stays in the message list, at its
  // place in the order. The body also asks for usage, which a streamed chat completion otherwise
  // leaves out.
  auto context = context_of({{"system", "S1"}, {"user", "U1"}});
  EXPECT_EQ(body_text(context, {}, Protocol::chat_completions),
            R"({"max_tokens":100,"messages":[{"content":"S1","role":"system"},{"content":"U1","role":"user"}],)"
            R"("model":"m-1","stream":true,"stream_options":{"include_usage":true}})");
}

TEST(ReplyBody, MessagesJoinsSystemTextsAndAlwaysSendsSystem) {
  // Both system texts leave the message list and are joined by a blank line, although a user
  // message stands between them.
  auto two = context_of({{"system", "S1"}, {"user", "U1"}, {"system", "S2"}});
  EXPECT_EQ(body_text(two, {}, Protocol::anthropic_messages),
            R"({"max_tokens":100,"messages":[{"content":"U1","role":"user"}],"model":"m-1","stream":true,"system":"S1\n\nS2"})");
  // Without a system message the member is still sent, as an empty string.
  auto none = context_of({{"user", "U1"}});
  EXPECT_EQ(body_text(none, {}, Protocol::anthropic_messages),
            R"({"max_tokens":100,"messages":[{"content":"U1","role":"user"}],"model":"m-1","stream":true,"system":""})");
}

TEST(ReplyBody, CanvasRunsOfferAndForceTheTool) {
  // The choice names the one tool, so the model has to call it, and parallel calls are switched
  // off because ReplyReader fails a canvas run on a second tool call.
  auto canvas = context_of({{"user", "U"}}, records::ContextMode::canvas);
  EXPECT_EQ(body_text(canvas, {}, Protocol::chat_completions),
            R"({"max_tokens":100,"messages":[{"content":"U","role":"user"}],"model":"m-1","parallel_tool_calls":false,)"
            R"("stream":true,"stream_options":{"include_usage":true},)"
            R"("tool_choice":{"function":{"name":"submit_canvas"},"type":"function"},)"
            R"("tools":[{"function":{"description":"提交 answer 及按需填写的操作数组。","name":"submit_canvas","parameters":)" +
                schema_text() + R"(},"type":"function"}]})");
  // The same rules in the other protocol's form: the ban on parallel calls sits inside
  // tool_choice, the schema is called input_schema, and the description has one more sentence
  // about how relations are given.
  EXPECT_EQ(body_text(canvas, {}, Protocol::anthropic_messages),
            R"({"max_tokens":100,"messages":[{"content":"U","role":"user"}],"model":"m-1","stream":true,"system":"",)"
            R"("tool_choice":{"disable_parallel_tool_use":true,"name":"submit_canvas","type":"tool"},)"
            R"("tools":[{"description":"提交 answer 及按需填写的操作数组。关系使用 source_kind/source_id 和 target_kind/target_id。",)"
            R"("input_schema":)" + schema_text() + R"(,"name":"submit_canvas"}]})");
}

TEST(ReplyBody, OtherModesOfferNoTool) {
  // Searching the whole text is enough, since neither the message "U" nor the model name contains
  // these words.
  for (auto mode : {records::ContextMode::discussion, records::ContextMode::rewrite, records::ContextMode::relation}) {
    std::string body = body_text(context_of({{"user", "U"}}, mode), {}, Protocol::chat_completions);
    EXPECT_EQ(body.find("tools"), std::string::npos);
    EXPECT_EQ(body.find("tool_choice"), std::string::npos);
  }
}

TEST(ModelMessages, ImagesGoIntoTheLastUserMessageWithCaptions) {
  // Two user messages are needed to show the choice: "first" must stay a plain string, and only
  // "last" turns into a list of parts.
  auto context = context_of({{"system", "S"}, {"user", "first"}, {"assistant", "A"}, {"user", "last"}});
  // Visuals and images are matched by position. as2 has no canvas objects, so its caption ends
  // right after the label and its space.
  context.visuals = {{"as1", {"o1", "o2"}}, {"as2", {}}};
  std::vector<records::Asset> images = {image("as1", "a.png", "AAAA"), image("as2", "b.png", "BBBB")};

  auto chat = build_model_messages(context, images, Protocol::chat_completions);
  ASSERT_TRUE(chat.has_value());
  ASSERT_EQ(chat->size(), 4u);
  EXPECT_EQ(json::to_json_text((*chat)[1]), R"({"content":"first","role":"user"})");
  // The message's own text comes first, then each image directly after its caption, so that the
  // caption can be told to belong to it.
  EXPECT_EQ(json::to_json_text((*chat)[3]),
            R"({"content":[{"text":"last","type":"text"},)"
            R"({"text":"选中图像：a.png；资产 as1；对应画布对象 o1, o2","type":"text"},)"
            R"({"image_url":{"url":"data:image/png;base64,AAAA"},"type":"image_url"},)"
            R"({"text":"选中图像：b.png；资产 as2；对应画布对象 ","type":"text"},)"
            R"({"image_url":{"url":"data:image/png;base64,BBBB"},"type":"image_url"}],"role":"user"})");

  // Only the first image is passed although the context has two visuals, so one caption and one
  // picture are added.
  auto messages = build_model_messages(context, {images[0]}, Protocol::anthropic_messages);
  ASSERT_TRUE(messages.has_value());
  ASSERT_EQ(messages->size(), 3u);  // the system message is left out
  EXPECT_EQ(json::to_json_text(messages->back()),
            R"({"content":[{"text":"last","type":"text"},)"
            R"({"text":"选中图像：a.png；资产 as1；对应画布对象 o1, o2","type":"text"},)"
            R"({"source":{"data":"AAAA","media_type":"image/png","type":"base64"},"type":"image"}],"role":"user"})");
}

TEST(ModelMessages, ImagesPairWithVisualInputsUpToTheShorterList) {
  auto context = context_of({{"user", "u"}});
  // One visual and two images make one pair, so the content has three parts: the text, one caption
  // and one image. The second image is dropped without an error.
  context.visuals = {{"as1", {"o1"}}};
  auto built = build_model_messages(context, {image("as1", "a.png", "A"), image("as2", "b.png", "B")},
                                    Protocol::chat_completions);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->front().find("content")->as_array().size(), 3u);
}

TEST(ModelMessages, ImagesWithoutUserMessageAreRefused) {
  // Roles are compared exactly, so "User" does not count as a user message and the images have no
  // message to go into.
  auto only_system = context_of({{"system", "S"}, {"User", "not exactly user"}});
  only_system.visuals = {{"as1", {}}};
  for (Protocol protocol : {Protocol::chat_completions, Protocol::anthropic_messages}) {
    auto built = build_model_messages(only_system, {image("as1", "a.png", "A")}, protocol);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().status, 422);
    EXPECT_EQ(built.error().code, "invalid_input");
    EXPECT_EQ(built.error().message, "视觉上下文缺少用户消息");
  }
  // Without images the same context is fine.
  EXPECT_TRUE(build_model_messages(only_system, {}, Protocol::chat_completions).has_value());
}

TEST(ModelMessages, SystemTextsAndPaths) {
  // "system " with a trailing space is a different role, so "c" is left out; the others keep their
  // order.
  EXPECT_EQ(system_texts({{"system", "a"}, {"user", "b"}, {"system ", "c"}, {"system", "d"}}),
            (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(reply_path(Protocol::chat_completions), "/chat/completions");
  EXPECT_EQ(reply_path(Protocol::anthropic_messages), "/messages");
}

}  // namespace
}  // namespace qw::provider
