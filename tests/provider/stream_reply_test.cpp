/*
 * Runs stream_provider_reply against a scripted HTTP service and checks what it sends, what it
 * stores in the run and which error text and status it gives. A test sets the key, provider or
 * context, queues a ScriptedAnswer on service_ and then runs call(), which builds the application
 * state and runs the coroutine to its result. Afterwards it looks at the requests the service
 * recorded, at run_ as the call left it and at status_. An answer has to be queued before call(),
 * since the request goes out inside it.
 */
#include "provider/stream_reply.h"

#include <gtest/gtest.h>

#include "json/convert.h"
#include "json/writer.h"
#include "provider_fixture.h"
#include "run_coroutine.h"

namespace qw::provider {
namespace {

using namespace std::chrono_literals;
using qw::provider::test::run_coroutine;
using qw::test::ScriptedAnswer;

class StreamReply : public qw::provider::test::ProviderFixture {
 protected:
  StreamReply() {
    context_.mode = records::ContextMode::discussion;
    context_.messages = {{"system", "S"}, {"user", "Q"}};
    run_.id = "r1";
    run_.model = "m-1";
  }

  // Runs the call; gives its error message, "" on success.
  std::string call(std::chrono::milliseconds deadline = 10s, std::string key_text = "") {
    app::AppState s = state(deadline);
    // The 64 comes back as max_tokens in the request bodies below. key_text is handed over apart
    // from the key set with set_key; the tests on line breaks and redaction give the same text to
    // both.
    auto result = run_coroutine(stream_provider_reply(s, context_, images_, run_, live_, 64, std::move(key_text)));
    if (result) return "";
    // Written on failure only, so after a success status_ keeps its former value.
    status_ = result.error().status;
    return result.error().message;
  }

  std::string chat_chunk(std::string_view text) {
    // The text is pasted in without JSON escaping, so it must hold no quotes, backslashes or
    // control characters. The blank line closes the event.
    return R"(data: {"choices":[{"delta":{"content":")" + std::string(text) + "\"}}]}\n\n";
  }

  records::Context context_;
  std::vector<records::Asset> images_;
  records::Run run_;
  LiveStateSender live_{records::Run{}};
  std::uint16_t status_ = 0;
};

TEST_F(StreamReply, SendsTheExactChatRequest) {
  provider_.base_url = service_.base_url() + "/v1///";
  provider_.headers = {{"X-Team", "blue"}};
  set_key(" sk-raw ");
  service_.enqueue(ScriptedAnswer::event_stream({chat_chunk("hi"), "data: [DONE]\n\n"}));
  EXPECT_EQ(call(), "");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat/completions");
  // One space belongs to the Bearer scheme, the next to the key itself, which goes out untrimmed.
  EXPECT_EQ(r.header("Authorization"), "Bearer  sk-raw ");
  EXPECT_EQ(r.header("X-Team"), "blue");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header_count("Expect"), 0u);
  EXPECT_EQ(r.body,
            R"({"max_tokens":64,"messages":[{"content":"S","role":"system"},{"content":"Q","role":"user"}],)"
            R"("model":"m-1","stream":true,"stream_options":{"include_usage":true}})");
  EXPECT_EQ(run_.answer, "hi");
}

TEST_F(StreamReply, SendsTheMessagesRequestWithoutAuthorizationWhenNoKeyIsConfigured) {
  provider_.protocol = app::Protocol::anthropic_messages;
  // The usage arrives in two parts, input_tokens with message_start and output_tokens with
  // message_delta, and the stored usage has to hold both. model_used takes c-1 from the stream,
  // not the requested m-1.
  service_.enqueue(ScriptedAnswer::event_stream(
      {R"(data: {"type":"message_start","message":{"model":"c-1","usage":{"input_tokens":3}}})" "\n\n",
       R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"ok"}})" "\n\n",
       R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":1}})" "\n\n",
       R"(data: {"type":"message_stop"})" "\n\n"}));
  EXPECT_EQ(call(), "");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/messages");
  EXPECT_EQ(requests[0].header_count("Authorization"), 0u);
  EXPECT_EQ(requests[0].body, R"({"max_tokens":64,"messages":[{"content":"Q","role":"user"}],"model":"m-1","stream":true,"system":"S"})");
  EXPECT_EQ(run_.answer, "ok");
  EXPECT_EQ(run_.model_used, "c-1");
  EXPECT_EQ(json::to_json_text(*run_.usage), R"({"finish_reason":"end_turn","input_tokens":3,"output_tokens":1})");
}

TEST_F(StreamReply, BlankKeyIsNotConfiguredAndNothingIsSent) {
  // A key of blanks ends in 503, whereas the test above sets no key and its request still goes
  // out.
  set_key("   ");
  EXPECT_EQ(call(), "请在后端环境中配置模型服务凭据");
  EXPECT_EQ(status_, 503);
  EXPECT_EQ(service_.request_count(), 0u);
}

TEST_F(StreamReply, ImagesWithoutUserMessageAreCheckedBeforeTheKey) {
  // Both faults are present at once; getting 422 and not 503 shows which check runs first.
  set_key("   ");
  context_.messages = {{"system", "S"}};
  context_.visuals = {{"as1", {}}};
  records::Asset asset;
  asset.id = "as1";
  images_ = {asset};
  EXPECT_EQ(call(), "视觉上下文缺少用户消息");
  EXPECT_EQ(status_, 422);
  EXPECT_EQ(service_.request_count(), 0u);
}

TEST_F(StreamReply, KeyWithLineBreakIsABuilderErrorAndNothingIsSent) {
  set_key("sk\r\nX-Injected: 1");
  EXPECT_EQ(call(10s, "sk\r\nX-Injected: 1"), "builder error");
  EXPECT_EQ(status_, 502);
  EXPECT_EQ(service_.request_count(), 0u);
}

TEST_F(StreamReply, StatusErrorRedactsBothFormsOfTheKey) {
  set_key(" sk-9 ");
  // The service repeats the key without its outer spaces, so a search for the raw " sk-9 " alone
  // would miss it.
  service_.enqueue(ScriptedAnswer::json(401, R"({"error":{"message":"Incorrect key sk-9"}})"));
  EXPECT_EQ(call(10s, " sk-9 "), "模型服务 HTTP 401 Unauthorized：Incorrect key [redacted]");
  EXPECT_EQ(status_, 502);
}

TEST_F(StreamReply, StatusBodyOverOneMebibyteIsABodyError) {
  // The limit is inclusive. One byte more is a body error, while a body of exactly the limit is
  // read; being blank, it holds no message and the general text stands in.
  service_.enqueue(ScriptedAnswer::json(500, std::string(kStatusBodyLimit + 1, ' ')));
  EXPECT_EQ(call(), "request or response body error");
  service_.enqueue(ScriptedAnswer::json(500, std::string(kStatusBodyLimit, ' ')));
  EXPECT_EQ(call(), "模型服务 HTTP 500 Internal Server Error：请求未成功，请检查服务状态和模型配置");
}

TEST_F(StreamReply, SuccessWithAPlainJsonBodyHasNoMarker) {
  service_.enqueue(ScriptedAnswer::json(200, R"({"choices":[]})"));
  EXPECT_EQ(call(), "模型流在完成标记前中断，已保留接收内容");
}

TEST_F(StreamReply, DeadlineMidStreamKeepsThePartialAnswer) {
  // The stall sends nothing more after the second chunk, so it is the 500 ms deadline that ends
  // the call.
  service_.enqueue(ScriptedAnswer::event_stream({chat_chunk("par"), chat_chunk("tial")}).ending_with(ScriptedAnswer::Ending::stall));
  EXPECT_EQ(call(500ms), "Transport error: request or response body error");
  EXPECT_EQ(run_.answer, "partial");
  EXPECT_TRUE(service_.wait_clients_gone(1, 5s));
}

TEST_F(StreamReply, ConnectionResetMidStreamIsATransportError) {
  service_.enqueue(ScriptedAnswer::event_stream({chat_chunk("a")}).ending_with(ScriptedAnswer::Ending::reset));
  EXPECT_EQ(call(), "Transport error: request or response body error");
  EXPECT_EQ(run_.answer, "a");
}

TEST_F(StreamReply, PublishesTheGrowingAnswerAndStopsReadingAtTheMarker) {
  ScriptedAnswer answer = ScriptedAnswer::event_stream({chat_chunk("a")});
  // If reading went on past [DONE], "never" would show up in the answer.
  answer.then(chat_chunk("b"), 80ms).then("data: [DONE]\n\n", 80ms).then(chat_chunk("never"));
  answer.ending_with(ScriptedAnswer::Ending::stall);
  service_.enqueue(answer);
  LiveStateReceiver receiver = live_.subscribe();
  EXPECT_EQ(call(), "");
  EXPECT_EQ(run_.answer, "ab");
  records::LiveRunState published = receiver.current();
  EXPECT_EQ(published.sequence, 1u);  // "b" came 80 ms after the head; [DONE] is not followed by one
  EXPECT_EQ(published.run.answer, "ab");
  EXPECT_FALSE(published.run.updated_at.empty());
  // The stalled rest is never read: the client leaves.
  EXPECT_TRUE(service_.wait_clients_gone(1, 5s));
}

TEST_F(StreamReply, InvalidUtf8IsADecoderError) {
  // 0xC3 opens a two-byte character that "(" cannot continue. "data: " fills bytes 0 to 5, so the
  // fault is at index 6.
  service_.enqueue(ScriptedAnswer::event_stream({"data: \xC3(\n\n"}));
  EXPECT_EQ(call(), "UTF8 error: invalid utf-8 sequence of 1 bytes from index 6");
}

}  // namespace
}  // namespace qw::provider
