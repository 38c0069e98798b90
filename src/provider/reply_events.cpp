/*
 * Applies the events of a streamed reply to a run, one JSON document at a time.
 * ReplyReader::handle deals with the end marker, blank data and service errors, then passes the
 * event to the steps of the chosen protocol. Those steps write the answer, model and usage
 * straight into the borrowed run, and remember the tool index and finish reason between events.
 * The finish method is called last, since it judges the whole reply and adds the finish reason to
 * the usage. PublishThrottle separately tells the caller when enough time has passed to publish.
 */
#include "provider/reply_events.h"

#include <initializer_list>

#include "json/convert.h"
#include "provider/canvas_tool_schema.h"
#include "util/unicode_text.h"

namespace qw::provider {

namespace {

using json::Value;

// Stops with null at the first missing key, so callers can probe nested members without testing
// each level. The result points into `value` and lives no longer than it does.
const Value* at(const Value& value, std::initializer_list<std::string_view> path) {
  const Value* current = &value;
  for (std::string_view key : path) {
    current = current->find(key);
    if (current == nullptr) return nullptr;
  }
  return current;
}

const std::string* string_at(const Value& value, std::initializer_list<std::string_view> path) {
  const Value* found = at(value, path);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

bool string_is(const Value& value, std::initializer_list<std::string_view> path, std::string_view expected) {
  const std::string* found = string_at(value, path);
  return found != nullptr && *found == expected;
}

// An index is a JSON integer from 0 up, written without fraction or exponent.
std::optional<std::uint64_t> index_of(const Value& value) {
  const Value* index = value.find("index");
  if (index == nullptr || index->kind() != json::ValueKind::unsigned_integer) return std::nullopt;
  return index->as_unsigned();
}

}  // namespace

std::expected<EventEffect, error::ApiError> ReplyReader::handle(std::string_view data) {
  std::string_view trimmed = util::trim_white_space(data);
  if (trimmed == "[DONE]") {
    done_ = true;
    return EventEffect::done;
  }
  if (trimmed.empty()) return EventEffect::skipped;
  // The trimmed copy serves only the two tests above; the parser gets the data as it came.
  auto parsed = json::value_from_json_text(data);
  if (!parsed) return std::unexpected(provider_error_from_json(parsed.error(), secrets_));
  // The presence of the member is enough, whatever its value, and the check comes before the
  // protocol's steps, so such an event changes nothing in the run.
  if (const Value* error = parsed->find("error")) return std::unexpected(provider_error_from_value(*error, secrets_));
  return protocol_ == app::Protocol::chat_completions ? chat_step(*parsed) : messages_step(*parsed);
}

std::expected<EventEffect, error::ApiError> ReplyReader::chat_step(const Value& chunk) {
  if (const std::string* model = string_at(chunk, {"model"})) run_.model_used = *model;
  // Read before the choices, because a chunk carrying the usage may have an empty choices array. A
  // null usage does not wipe out one received earlier.
  if (const Value* usage = chunk.find("usage"); usage != nullptr && !usage->is_null()) run_.usage = *usage;
  const Value* choices = chunk.find("choices");
  if (choices == nullptr || !choices->is_array() || choices->as_array().empty()) return EventEffect::applied;
  const Value& choice = choices->as_array().front();

  if (canvas_) {
    const Value* calls = at(choice, {"delta", "tool_calls"});
    if (calls != nullptr && calls->is_array()) {
      for (const Value& call : calls->as_array()) {
        if (const std::string* name = string_at(call, {"function", "name"})) {
          // A name opens a tool call, so a second name is refused even when it is the right one.
          if (*name != kCanvasToolName || tool_index_) return std::unexpected(fail(kOneCanvasToolMessage));
          tool_index_ = index_of(call);
        }
        // Fragments after the first carry no name and are tied to the call by index alone. For
        // example, index 0 with the name and arguments "{", then index 0 with "}", gives the
        // answer "{}". A named call without a usable index also fails here, since tool_index_ is
        // still empty.
        if (!tool_index_ || index_of(call) != tool_index_) return std::unexpected(fail(kToolStreamMismatchMessage));
        if (const std::string* arguments = string_at(call, {"function", "arguments"})) run_.answer += *arguments;
      }
    }
  } else if (const std::string* content = string_at(choice, {"delta", "content"})) {
    run_.answer += *content;
  }
  if (const std::string* reason = string_at(choice, {"finish_reason"})) finish_reason_ = *reason;
  return EventEffect::applied;
}

std::expected<EventEffect, error::ApiError> ReplyReader::messages_step(const Value& event) {
  if (const std::string* model = string_at(event, {"message", "model"})) run_.model_used = *model;
  if (string_is(event, {"type"}, "message_stop")) {
    done_ = true;
    return EventEffect::done;
  }
  if (!canvas_) {
    if (string_is(event, {"delta", "type"}, "text_delta")) {
      if (const std::string* text = string_at(event, {"delta", "text"})) run_.answer += *text;
    }
  } else {
    if (string_is(event, {"type"}, "content_block_start") && string_is(event, {"content_block", "type"}, "tool_use")) {
      if (!string_is(event, {"content_block", "name"}, kCanvasToolName) || tool_index_) {
        return std::unexpected(fail(kOneCanvasToolMessage));
      }
      tool_index_ = index_of(event);
      const Value* input = at(event, {"content_block", "input"});
      // An empty input object is only a placeholder for the pieces that follow. Storing it would
      // put "{}" in front of them and spoil the JSON.
      if (input != nullptr && input->is_object() && !input->as_object().empty()) run_.answer = json::to_json_text(*input);
    }
    if (string_is(event, {"delta", "type"}, "input_json_delta")) {
      if (!tool_index_ || index_of(event) != tool_index_) return std::unexpected(fail(kToolStreamMismatchMessage));
      if (const std::string* piece = string_at(event, {"delta", "partial_json"})) run_.answer += *piece;
    }
  }
  if (const std::string* reason = string_at(event, {"delta", "stop_reason"})) finish_reason_ = *reason;

  const Value* usage = event.find("usage");
  // The usage can sit at the top of an event or inside its message; the top-level one wins.
  if (usage == nullptr) usage = at(event, {"message", "usage"});
  if (usage != nullptr && usage->is_object()) {
    if (!run_.usage) run_.usage = Value(json::Object{});
    if (run_.usage->is_object()) {
      // Merged key by key, since counts arrive in several events:
      // {"input_tokens":10,"output_tokens":1} followed by {"output_tokens":25} leaves 10 and 25.
      // Replacing the whole object would lose the input count.
      for (const auto& [key, value] : usage->as_object()) run_.usage->as_object().insert_or_assign(key, value);
    }
  }
  return EventEffect::applied;
}

std::expected<void, error::ApiError> ReplyReader::finish() {
  // Interruption is tested first, so a stream cut short is reported as such and not as a missing
  // tool call or an empty answer.
  if (!done_) return std::unexpected(fail(kStreamInterruptedMessage));
  if (canvas_ && !tool_index_) return std::unexpected(fail(kNoCanvasToolMessage));
  if (util::trim_white_space(run_.answer).empty()) return std::unexpected(fail(kEmptyAnswerMessage));
  if (finish_reason_) {
    if (!run_.usage) run_.usage = Value(json::Object{});
    if (run_.usage->is_object()) run_.usage->as_object().insert_or_assign("finish_reason", Value(*finish_reason_));
  }
  return {};
}

bool PublishThrottle::due(std::chrono::steady_clock::time_point now) {
  // The cast drops fractions, so 49.9 ms counts as 49 and is refused. A refusal leaves last_
  // alone; otherwise frequent events would keep pushing the next publication back.
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_) < kInterval) return false;
  last_ = now;
  return true;
}

}  // namespace qw::provider
