/*
 * Builds a document's Markdown by appending heading, identity lines, body and an optional metadata
 * section to one string.
 */
#include "transfer/document_markdown.h"

#include "json/writer.h"
#include "records/block_text.h"

namespace qw::transfer {

namespace {

bool has_metadata_section(const json::Value& metadata) {
  // An empty array or empty string still gets a section; as_object is reached only for objects.
  return !metadata.is_null() && !(metadata.is_object() && metadata.as_object().empty());
}

}  // namespace

std::string document_markdown(const records::Document& document) {
  std::string text = "# " + document.title + "\n\n文稿：" + document.id + "\n版本：" +
                     std::to_string(document.current_version) + "\n\n";
  text += document.content.markdown ? *document.content.markdown : records::blocks_plain_text(document.content);
  // Ends the body's last line, so the next section's leading newline becomes a blank line.
  text += '\n';
  if (has_metadata_section(document.metadata)) {
    text += "\n## 来源与运行记录\n\n```json\n";
    text += json::to_json_pretty(document.metadata);
    text += "\n```\n";
  }
  return text;
}

}  // namespace qw::transfer
