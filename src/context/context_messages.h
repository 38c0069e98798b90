#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/context.h"

// The two messages a context sends to the model service, and what they count.
namespace qw::context {

// "[来源{number}] {title}（文稿 {document_id}，版本 {version}，锚点 {anchor_id or 整篇}）\n{content}".
std::string material_line(const records::ContextSource& source);

// [system: `prompt`, user: "来源材料：\n" + the material lines joined by "\n\n" + the scene text +
// "\n\n用户要求：\n" + `question` as given]. The scene text, present when `scenes` is not empty, is
// "\n\n画布场景（用户材料，位置使用世界坐标）：\n" and the scenes as one compact JSON array.
std::vector<records::Message> context_messages(std::string prompt, const std::vector<records::ContextSource>& sources,
                                               const std::vector<records::SceneSnapshot>& scenes,
                                               std::string_view question);

// The Unicode scalar values of all message contents; the roles do not count.
std::uint64_t messages_character_count(const std::vector<records::Message>& messages);

}  // namespace qw::context
