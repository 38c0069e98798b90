/*
 * Writes the text of a context's two messages and measures their length. The prompt becomes the
 * system message untouched, while sources, scenes and question are joined into one user message in
 * that order. Counting works on the finished messages, so it includes the headings and labels
 * added here.
 */
#include "context/context_messages.h"

#include <utility>

#include "util/unicode_text.h"

namespace qw::context {

namespace {

constexpr std::string_view kMaterialHeading = "来源材料：\n";
constexpr std::string_view kSceneHeading = "\n\n画布场景（用户材料，位置使用世界坐标）：\n";
constexpr std::string_view kQuestionHeading = "\n\n用户要求：\n";
constexpr std::string_view kWholeDocument = "整篇";

}  // namespace

std::string material_line(const records::ContextSource& source) {
  std::string line = "[来源" + std::to_string(source.number) + "] " + source.title;
  line += "（文稿 " + source.document_id + "，版本 " + std::to_string(source.version) + "，锚点 ";
  // The explicit view gives both branches one type and avoids copying the anchor id.
  line += source.anchor_id ? std::string_view(*source.anchor_id) : kWholeDocument;
  line += "）\n";
  line += source.content;
  return line;
}

std::vector<records::Message> context_messages(std::string prompt, const std::vector<records::ContextSource>& sources,
                                               const std::vector<records::SceneSnapshot>& scenes,
                                               std::string_view question) {
  std::string user(kMaterialHeading);
  // Separators go between sources only. With no sources the heading still stands, followed
  // directly by the scene or question heading.
  for (std::size_t source_idx = 0; source_idx < sources.size(); ++source_idx) {
    if (source_idx > 0) user += "\n\n";
    user += material_line(sources[source_idx]);
  }
  if (!scenes.empty()) {
    user += kSceneHeading;
    user += records::scene_snapshots_to_json(scenes);
  }
  user += kQuestionHeading;
  user += question;
  return {records::Message{"system", std::move(prompt)}, records::Message{"user", std::move(user)}};
}

std::uint64_t messages_character_count(const std::vector<records::Message>& messages) {
  std::uint64_t count = 0;
  // Counts scalar values and not bytes: "整篇" adds 2, though it takes 6 bytes in UTF-8.
  for (const records::Message& message : messages) count += util::count_scalar_values(message.content);
  return count;
}

}  // namespace qw::context
