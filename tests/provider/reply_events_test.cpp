/*
 * Feeds scripted event data to a ReplyReader and checks what it leaves in the run. read_events
 * hands over one event after another until the reader fails or reports the end, then lets finish()
 * judge whether the reply is complete. check compares the error, answer, usage, model and number
 * of events read, on failure as well, because text received before a failure stays in the run.
 * PublishThrottle is tested apart from the reader, with made-up times.
 */
#include "provider/reply_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/convert.h"
#include "json/writer.h"

namespace qw::provider {
namespace {

using app::Protocol;
using namespace std::chrono_literals;

// The events are the data of server-sent events, already freed from their "data:" prefix. A case
// that expects an error must also state the answer, usage and model kept up to that point.
struct Case {
  std::string_view name;
  Protocol protocol;
  bool canvas;
  std::vector<std::string_view> events;
  std::string_view error;   // the failure's message, "" for success
  std::string_view answer;
  std::string_view usage;   // compact JSON, "" for none
  std::string_view model;   // "" for none
  std::size_t events_read;  // events handed to the reader before it stopped
};

struct Outcome {
  std::string error;
  records::Run run;
  std::size_t events_read = 0;
};

Outcome read_events(const Case& c) {
  Outcome out;
  SecretTexts secrets("sk-test");
  // The reader writes into out.run while it handles events. out is declared before it and so
  // outlives it.
  ReplyReader reader(c.protocol, c.canvas, out.run, secrets);
  bool ended = false;
  for (std::string_view data : c.events) {
    // Counted before the call, so the event that fails or ends the stream is included in
    // events_read.
    ++out.events_read;
    auto effect = reader.handle(data);
    // A failed event ends the run here without finish(), whose own complaint about the missing end
    // marker would replace the real cause.
    if (!effect) {
      out.error = effect.error().message;
      EXPECT_EQ(effect.error().status, 502);
      return out;
    }
    // Events after the end marker are not handed over; the tables put a "never" text there to
    // prove it.
    if (*effect == EventEffect::done) {
      ended = true;
      break;
    }
  }
  (void)ended;
  // This also runs when the events simply run out. finish() checks in a fixed order: the end
  // marker, then the tool call of a canvas run, then blank text. A canvas run without events
  // therefore reports the interrupted stream, and one with only [DONE] reports the missing tool
  // call.
  if (auto finished = reader.finish(); !finished) out.error = finished.error().message;
  return out;
}

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Outcome out = read_events(c);
  EXPECT_EQ(out.error, c.error);
  EXPECT_EQ(out.run.answer, c.answer);
  EXPECT_EQ(out.run.usage ? json::to_json_text(*out.run.usage) : "", c.usage);
  EXPECT_EQ(out.run.model_used.value_or(""), c.model);
  EXPECT_EQ(out.events_read, c.events_read);
}

// In the first case "Hel" and "lo" are joined, m2 replaces m1, and the finish reason is merged
// into the usage that arrives one event later; [DONE] is accepted with spaces around it, after 4
// of 5 events. In canvas runs the text is ignored and the pieces of the arguments form the answer:
// {"an and swer":1} give {"answer":1}. The first piece must have an integer index and the name
// submit_canvas; later ones must repeat the index but not the name. The ideographic space U+3000
// counts as white space.
const Case kChatCases[] = {
    {"text, model, usage null then object, finish reason",
     Protocol::chat_completions, false,
     {R"({"model":"m1","choices":[{"delta":{"content":"Hel"}}],"usage":null})",
      R"({"model":"m2","choices":[{"delta":{"content":"lo"},"finish_reason":"stop"}],"usage":null})",
      R"({"choices":[],"usage":{"completion_tokens":2}})", " [DONE] ", R"({"choices":[{"delta":{"content":"never"}}]})"},
     "", "Hello", R"({"completion_tokens":2,"finish_reason":"stop"})", "m2", 4},
    {"cut-off answer still succeeds", Protocol::chat_completions, false,
     {R"({"choices":[{"delta":{"content":"x"},"finish_reason":"length"}]})", "[DONE]"},
     "", "x", R"({"finish_reason":"length"})", "", 2},
    {"empty data skipped", Protocol::chat_completions, false,
     {"  ", R"({"choices":[{"delta":{"content":"a"}}]})", "[DONE]"}, "", "a", "", "", 3},
    {"no marker", Protocol::chat_completions, false,
     {R"({"choices":[{"delta":{"content":"part"}}]})"}, "模型流在完成标记前中断，已保留接收内容", "part", "", "", 1},
    {"only white space", Protocol::chat_completions, false,
     {R"({"choices":[{"delta":{"content":" \n\u3000"}}]})", "[DONE]"}, "模型服务完成了请求，但未返回正文", " \n\u3000", "", "", 2},
    {"error member null", Protocol::chat_completions, false, {R"({"error":null})"}, "null", "", "", "", 1},
    {"error member string keeps quotes", Protocol::chat_completions, false, {R"({"error":"quota"})"}, "\"quota\"", "", "", "", 1},
    {"data not JSON", Protocol::chat_completions, false, {"{nope"}, "key must be a string at line 1 column 2", "", "", "", 1},
    {"plain run ignores tool calls", Protocol::chat_completions, false,
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"x","arguments":"{}"}}]}}]})", "[DONE]"},
     "模型服务完成了请求，但未返回正文", "", "", "", 2},
    {"canvas tool call", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"content":"ignored","tool_calls":[{"index":0,"function":{"name":"submit_canvas","arguments":"{\"an"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"swer\":1}"}}]},"finish_reason":"tool_calls"}]})",
      "[DONE]"},
     "", R"({"answer":1})", R"({"finish_reason":"tool_calls"})", "", 3},
    {"canvas first piece without name", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{"}}]}}]})"}, "画布工具流标识不一致", "", "", "", 1},
    {"canvas name repeated", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"submit_canvas"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"submit_canvas"}}]}}]})"},
     "画布运行需要一个 submit_canvas 工具调用", "", "", "", 2},
    {"canvas other tool", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"other"}}]}}]})"},
     "画布运行需要一个 submit_canvas 工具调用", "", "", "", 1},
    {"canvas index changes", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"submit_canvas","arguments":"{"}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"}"}}]}}]})"},
     "画布工具流标识不一致", "{", "", "", 2},
    {"canvas index 1.0 is no index", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"tool_calls":[{"index":1.0,"function":{"name":"submit_canvas"}}]}}]})"},
     "画布工具流标识不一致", "", "", "", 1},
    {"canvas text only", Protocol::chat_completions, true,
     {R"({"choices":[{"delta":{"content":"just text"}}]})", "[DONE]"}, "模型服务未返回 submit_canvas 结构化操作", "", "", "", 2},
    {"canvas check before blank check", Protocol::chat_completions, true, {"[DONE]"},
     "模型服务未返回 submit_canvas 结构化操作", "", "", "", 1},
    {"marker check before canvas check", Protocol::chat_completions, true, {}, "模型流在完成标记前中断，已保留接收内容", "", "", "", 0},
};

// Usage objects are merged member by member: input_tokens 5 stays from the start event while
// output_tokens goes from 1 to 7, and stop_reason is stored as finish_reason. A usage member at
// the top level is taken before the one inside message, even if it is null, so {"a":1} is not
// used. A tool input with members becomes the answer at once, with sorted keys; an empty input
// leaves the answer to the partial_json pieces.
const Case kMessagesCases[] = {
    {"text with merged usage", Protocol::anthropic_messages, false,
     {R"({"type":"message_start","message":{"model":"claude-x","usage":{"input_tokens":5,"output_tokens":1}}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":7}})",
      R"({"type":"message_stop"})", R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"never"}})"},
     "", "Hi", R"({"finish_reason":"end_turn","input_tokens":5,"output_tokens":7})", "claude-x", 4},
    {"usage that is not an object changes nothing", Protocol::anthropic_messages, false,
     {R"({"usage":null,"message":{"usage":{"a":1}}})", R"({"delta":{"type":"text_delta","text":"t"}})", R"({"type":"message_stop"})"},
     "", "t", "", "", 3},
    {"error object sorted", Protocol::anthropic_messages, false,
     {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
     R"({"message":"Overloaded","type":"overloaded_error"})", "", "", "", 1},
    {"canvas tool use with deltas", Protocol::anthropic_messages, true,
     {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","name":"submit_canvas","input":{}}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"answer\":"}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"ignored"}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"a\"}"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})", R"({"type":"message_stop"})"},
     "", R"({"answer":"a"})", R"({"finish_reason":"tool_use"})", "", 6},
    {"canvas input object replaces answer", Protocol::anthropic_messages, true,
     {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","name":"submit_canvas","input":{"z":1,"answer":"b"}}})",
      R"({"type":"message_stop"})"},
     "", R"({"answer":"b","z":1})", "", "", 2},
    {"canvas start without index then delta", Protocol::anthropic_messages, true,
     {R"({"type":"content_block_start","content_block":{"type":"tool_use","name":"submit_canvas"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{"}})"},
     "画布工具流标识不一致", "", "", "", 2},
    {"canvas start without index alone", Protocol::anthropic_messages, true,
     {R"({"type":"content_block_start","content_block":{"type":"tool_use","name":"submit_canvas"}})", R"({"type":"message_stop"})"},
     "模型服务未返回 submit_canvas 结构化操作", "", "", "", 2},
    {"canvas second tool use", Protocol::anthropic_messages, true,
     {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","name":"submit_canvas"}})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","name":"submit_canvas"}})"},
     "画布运行需要一个 submit_canvas 工具调用", "", "", "", 2},
    {"canvas delta before start", Protocol::anthropic_messages, true,
     {R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{"}})"},
     "画布工具流标识不一致", "", "", "", 1},
    {"DONE also ends", Protocol::anthropic_messages, false,
     {R"({"delta":{"type":"text_delta","text":"t"}})", "[DONE]"}, "", "t", "", "", 2},
};

// These cases cover chat completions, where one event can carry text, a tool call piece and the
// finish reason together.
TEST(ReplyEvents, ChatCompletions) {
  // An empty table would make the loop below pass without checking anything.
  ASSERT_GT(std::size(kChatCases), 0u);
  for (const Case& c : kChatCases) check(c);
}

// A tool block that starts without an index is not accepted as the call. A later delta then fails
// as a mismatch, and a stream that ends instead reports the missing tool call. A second tool block
// fails even if it names the same tool.
TEST(ReplyEvents, Messages) {
  ASSERT_GT(std::size(kMessagesCases), 0u);
  for (const Case& c : kMessagesCases) check(c);
}

TEST(ReplyEvents, KeyIsRedactedFromErrorMembers) {
  // The key in this message is the one read_events gives to its SecretTexts. The error object is
  // written as JSON and only its secret part is replaced.
  Case c{"", Protocol::chat_completions, false, {R"({"error":{"message":"bad key sk-test"}})"},
         R"({"message":"bad key [redacted]"})", "", "", "", 1};
  check(c);
}

TEST(PublishThrottle, AtMostEveryFiftyWholeMilliseconds) {
  // Times are passed in, so the test waits for nothing and each boundary is exact.
  auto start = std::chrono::steady_clock::time_point{} + 1h;
  PublishThrottle throttle(start);
  // The start time counts as the last publication, and 49.999 ms are 49 whole milliseconds, one
  // short.
  EXPECT_FALSE(throttle.due(start + 49ms + 999us));
  EXPECT_TRUE(throttle.due(start + 50ms));
  // Measured from the publication at 50 ms, not from the start, so only 49 ms have passed.
  EXPECT_FALSE(throttle.due(start + 99ms));
  EXPECT_TRUE(throttle.due(start + 2050ms));  // after a pause, at once

  // Events every 10 ms: about every fifth is published.
  PublishThrottle steady(start);
  // A new throttle, because due() moves its reference time whenever it returns true; call it once
  // for each event.
  int published = 0;
  for (int i = 1; i <= 100; ++i) published += steady.due(start + i * 10ms) ? 1 : 0;
  // The calls run from 10 ms to 1000 ms, and those at 50, 100 and so on up to 1000 are due: 1000 /
  // 50 = 20.
  EXPECT_EQ(published, 20);
}

}  // namespace
}  // namespace qw::provider
