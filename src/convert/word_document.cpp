#include "convert/word_document.h"

#include "convert/package/ooxml_package.h"
#include "convert/package/xml_tokenizer.h"
#include "json/utf8.h"
#include "records/block_text.h"

namespace qw::convert {

namespace {

constexpr std::string_view kBodyEntry = "word/document.xml";
constexpr std::string_view kArchivePrefix = "Word 文件：";
constexpr std::string_view kEntryPrefix = "Word 正文：";
constexpr std::string_view kXmlPrefix = "Word XML：";

std::unexpected<std::string> failure(std::string_view prefix, std::string_view text) {
  return std::unexpected(std::string(prefix) + std::string(text));
}

// Walks the body's events; gives the collected text or the failure message.
std::expected<std::string, std::string> body_text(std::string_view xml) {
  XmlTokenizer tokenizer(xml);
  std::string out;
  bool inside_text = false;
  while (true) {
    auto event = tokenizer.next();
    if (!event) return failure(kXmlPrefix, event.error().text);
    std::string_view local = xml_local_name(event->name);
    switch (event->kind) {
      case XmlEvent::Kind::end_of_input:
        return out;
      case XmlEvent::Kind::start_tag:
        if (local == "t") inside_text = true;
        break;
      case XmlEvent::Kind::end_tag:
        if (local == "t") inside_text = false;
        if (local == "p" || local == "tr") out += '\n';
        if (local == "tc") out += '\t';
        break;
      case XmlEvent::Kind::empty_tag:
        if (local == "br") out += '\n';
        if (local == "tab") out += '\t';
        break;
      case XmlEvent::Kind::text:
        if (inside_text) {
          auto text = xml_check_utf8(event->text);
          if (!text) return std::unexpected(std::move(text.error().text));
          out += *text;
        }
        break;
      case XmlEvent::Kind::reference:
        if (inside_text) {
          auto name = xml_check_utf8(event->name);
          if (!name) return std::unexpected(std::move(name.error().text));
          auto resolved = xml_resolve_reference(*name);
          if (!resolved) return std::unexpected(std::move(resolved.error().text));
          out += *resolved;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::expected<records::Content, std::string> convert_word_document(std::string_view bytes, ZipLimits limits) {
  auto archive = ZipReader::open(bytes, limits);
  if (!archive) return failure(kArchivePrefix, archive.error());
  auto entry = read_part_entry(*archive, kBodyEntry);
  if (!entry) {
    return failure(entry.error().kind == ZipEntryError::Kind::missing ? kEntryPrefix : kXmlPrefix, entry.error().text);
  }
  auto text = body_text(*entry);
  if (!text) return std::unexpected(std::move(text.error()));
  return records::content_from_text(json::utf8_lossy(*text));
}

}  // namespace qw::convert
