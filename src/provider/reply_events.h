#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "error/api_error.h"
#include "provider/provider_error.h"
#include "records/run.h"

// The rules by which the events of a streamed reply change the run: answer text or tool
// arguments, the model that answered, usage, the finish reason, and how the stream must end.
namespace qw::provider {

inline constexpr std::string_view kOneCanvasToolMessage = "画布运行需要一个 submit_canvas 工具调用";
inline constexpr std::string_view kToolStreamMismatchMessage = "画布工具流标识不一致";
inline constexpr std::string_view kStreamInterruptedMessage = "模型流在完成标记前中断，已保留接收内容";
inline constexpr std::string_view kNoCanvasToolMessage = "模型服务未返回 submit_canvas 结构化操作";
inline constexpr std::string_view kEmptyAnswerMessage = "模型服务完成了请求，但未返回正文";

// What one event did.
enum class EventEffect {
  skipped,  // empty data: nothing changed, nothing to publish
  applied,  // the protocol's steps ran (possibly changing nothing)
  done,     // the end marker: read no further
};

// The reading state of one reply, applied to the run record that the run task lends it. The run
// keeps whatever was written into it, whatever the ending.
class ReplyReader {
 public:
  ReplyReader(app::Protocol protocol, bool canvas, records::Run& run, const SecretTexts& secrets)
      : protocol_(protocol), canvas_(canvas), run_(run), secrets_(secrets) {}

  // One event's data: "[DONE]" (white space around it allowed) ends the reading, empty data is
  // skipped, anything else must be JSON; an object with an "error" member ends the call with
  // that member's compact JSON text; then the protocol's steps.
  std::expected<EventEffect, error::ApiError> handle(std::string_view data);

  // The end checks, when the end marker came or the events ran out: the marker must have come,
  // a canvas run must have had its tool call, the answer must not be blank. On success the finish
  // reason, when one came, is set as "finish_reason" in the usage.
  std::expected<void, error::ApiError> finish();

 private:
  std::expected<EventEffect, error::ApiError> chat_step(const json::Value& chunk);
  std::expected<EventEffect, error::ApiError> messages_step(const json::Value& event);
  error::ApiError fail(std::string_view message) const { return provider_error_from_text(message, secrets_); }

  app::Protocol protocol_;
  bool canvas_;
  records::Run& run_;
  const SecretTexts& secrets_;
  bool done_ = false;
  std::optional<std::uint64_t> tool_index_;
  std::optional<std::string> finish_reason_;
};

// Publications of the live state come at most once per 50 whole milliseconds, and only when an
// event has been applied.
class PublishThrottle {
 public:
  static constexpr std::chrono::milliseconds kInterval{50};
  explicit PublishThrottle(std::chrono::steady_clock::time_point start) : last_(start) {}

  // True when the interval has passed since the last publication; `now` then becomes the last.
  bool due(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::time_point last_;
};

}  // namespace qw::provider
