/*
 * Builds the JSON body of a streaming model request in the shape of either chat completions or
 * Anthropic messages. build_reply_body first has build_model_messages turn the context's messages
 * and images into the message list, then adds the fields that differ by protocol. In canvas mode
 * it also attaches a single tool and forces its use. System texts travel inside the message list
 * for chat completions, but in a separate field for Anthropic messages. An error from either the
 * messages or the tool schema ends the build.
 */
#include "provider/model_messages.h"

#include <algorithm>

#include "provider/canvas_tool_schema.h"

namespace qw::provider {

namespace {

using json::Array;
using json::Object;
using json::Value;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

Value text_part(std::string text) { return Object{{"type", Value("text")}, {"text", Value(std::move(text))}}; }

// Chat completions takes the image as a data URL in one string, the Anthropic form as separate
// media type and base64 fields.
Value image_part(const records::Asset& image, app::Protocol protocol) {
  if (protocol == app::Protocol::chat_completions) {
    std::string url = "data:" + image.media_type + ";base64," + image.data_base64;
    return Object{{"type", Value("image_url")}, {"image_url", Value(Object{{"url", Value(std::move(url))}})}};
  }
  Object source{{"type", Value("base64")}, {"media_type", Value(image.media_type)}, {"data", Value(image.data_base64)}};
  return Object{{"type", Value("image")}, {"source", Value(std::move(source))}};
}

bool is_user(const Value& message) {
  const Value* role = message.find("role");
  return role != nullptr && role->is_string() && role->as_string() == "user";
}

// The schema is the same for both protocols; the key holding it, the nesting and the description
// differ.
Value canvas_tool(const Value& schema, app::Protocol protocol) {
  if (protocol == app::Protocol::chat_completions) {
    Object function{{"name", Value(kCanvasToolName)},
                    {"description", Value(kCanvasToolDescriptionChat)},
                    {"parameters", schema}};
    return Object{{"type", Value("function")}, {"function", Value(std::move(function))}};
  }
  return Object{{"name", Value(kCanvasToolName)},
                {"description", Value(kCanvasToolDescriptionMessages)},
                {"input_schema", schema}};
}

}  // namespace

std::expected<std::vector<json::Value>, error::ApiError> build_model_messages(
    const records::Context& context, const std::vector<records::Asset>& images, app::Protocol protocol) {
  std::vector<Value> messages;
  for (const records::Message& message : context.messages) {
    // The Anthropic message list has no system role; build_reply_body sends these texts in the
    // "system" field, so the two places must stay in step.
    if (protocol == app::Protocol::anthropic_messages && message.role == "system") continue;
    Object written;
    written.emplace("content", message.content);
    written.emplace("role", message.role);
    messages.emplace_back(std::move(written));
  }
  // Without images each content stays a plain string; only the message that receives images is
  // changed to a list of parts.
  if (images.empty()) return messages;

  // Searching from the back finds the newest user message: in user, assistant, user it is the
  // third.
  auto last_user = std::find_if(messages.rbegin(), messages.rend(), is_user);
  if (last_user == messages.rend()) return std::unexpected(error::api_error_invalid_input(kVisionWithoutUserMessage));
  Value& content = last_user->as_object()["content"];
  Array parts;
  // The content is still the string written above. It is copied into the first part before the
  // list replaces it at the end.
  parts.push_back(text_part(content.as_string()));
  // Image i belongs to visual i, so both lists must be in the same order. Surplus entries on
  // either side are left out: three images and two visuals give two pairs, hence 1 + 2 × 2 = 5
  // parts.
  std::size_t pairs = std::min(images.size(), context.visuals.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const records::Asset& image = images[i];
    std::string caption = "选中图像：" + image.filename + "；资产 " + image.id + "；对应画布对象 " +
                          joined(context.visuals[i].object_ids, ", ");
    // The caption goes directly before its image, tying the picture to its asset and canvas object
    // ids.
    parts.push_back(text_part(std::move(caption)));
    parts.push_back(image_part(image, protocol));
  }
  content = Value(std::move(parts));
  return messages;
}

// Keeps the order of the conversation, which is also the order in the joined system field.
std::vector<std::string> system_texts(const std::vector<records::Message>& messages) {
  std::vector<std::string> texts;
  for (const records::Message& message : messages) {
    if (message.role == "system") texts.push_back(message.content);
  }
  return texts;
}

std::string_view reply_path(app::Protocol protocol) {
  return protocol == app::Protocol::chat_completions ? "/chat/completions" : "/messages";
}

std::expected<json::Value, error::ApiError> build_reply_body(const records::Context& context,
                                                             const std::vector<records::Asset>& images,
                                                             const records::Run& run, std::uint32_t max_output_tokens,
                                                             app::Protocol protocol) {
  bool canvas = context.mode == records::ContextMode::canvas;
  auto messages = build_model_messages(context, images, protocol);
  // Fails here when there are images but no user message to carry them.
  if (!messages) return std::unexpected(messages.error());

  Object body{{"model", Value(run.model)},
              {"messages", Value(Array(std::move(*messages)))},
              {"stream", Value(true)},
              {"max_tokens", Value(static_cast<std::uint64_t>(max_output_tokens))}};
  if (protocol == app::Protocol::chat_completions) {
    // Asks for token usage in the stream, which chat completions otherwise leaves out.
    body.emplace("stream_options", Value(Object{{"include_usage", Value(true)}}));
  } else {
    // Two system texts A and B become one string with a blank line between them; the field is
    // written even when there are none.
    body.emplace("system", Value(joined(system_texts(context.messages), "\n\n")));
  }
  if (!canvas) return Value(std::move(body));

  // Only canvas mode needs the schema, so a schema error cannot fail a run in another mode.
  auto schema = tool_output_schema();
  if (!schema) return std::unexpected(schema.error());
  body.emplace("tools", Value(Array{canvas_tool(*schema, protocol)}));
  if (protocol == app::Protocol::chat_completions) {
    // Naming the function makes the model call it rather than answer in plain text, and parallel
    // calls are switched off to keep it to one call. Anthropic expresses both inside tool_choice,
    // chat completions in two fields.
    body.emplace("tool_choice",
                 Value(Object{{"type", Value("function")}, {"function", Value(Object{{"name", Value(kCanvasToolName)}})}}));
    body.emplace("parallel_tool_calls", Value(false));
  } else {
    body.emplace("tool_choice", Value(Object{{"type", Value("tool")},
                                             {"name", Value(kCanvasToolName)},
                                             {"disable_parallel_tool_use", Value(true)}}));
  }
  return Value(std::move(body));
}

}  // namespace qw::provider
