#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "error/api_error.h"
#include "json/value.h"
#include "records/context.h"
#include "records/run.h"
#include "records/workspace.h"

// What a run sends to the model service: its messages and the request body of each protocol.
namespace qw::provider {

inline constexpr std::string_view kVisionWithoutUserMessage = "视觉上下文缺少用户消息";

// The context's messages as {"content","role"} objects (the messages protocol leaves out every
// "system" message). With images, the last "user" message's content becomes an array: its text,
// then per image paired by position with a visual input, a caption and the image in the
// protocol's form. Fails with 422 "视觉上下文缺少用户消息" when there are images and no "user" message.
std::expected<std::vector<json::Value>, error::ApiError> build_model_messages(
    const records::Context& context, const std::vector<records::Asset>& images, app::Protocol protocol);

// The content of every message whose role is exactly "system", in order.
std::vector<std::string> system_texts(const std::vector<records::Message>& messages);

// "/chat/completions" or "/messages".
std::string_view reply_path(app::Protocol protocol);

// The streamed request body of a run in the protocol, with the "submit_canvas" tool offered and
// forced for a canvas context only.
std::expected<json::Value, error::ApiError> build_reply_body(const records::Context& context,
                                                             const std::vector<records::Asset>& images,
                                                             const records::Run& run, std::uint32_t max_output_tokens,
                                                             app::Protocol protocol);

}  // namespace qw::provider
