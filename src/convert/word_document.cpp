/*
 * Extracts the plain text of a Word body by streaming over XML events, without building a tree.
 * convert_word_document opens the archive, reads the body part and passes it to body_text, whose
 * three flags carry what the earlier tags mean for the text that follows. The first failure at any
 * stage ends the conversion with its message, and the text gathered so far is dropped.
 */
#include "convert/word_document.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "convert/package/ooxml_package.h"
#include "convert/package/xml_content.h"
#include "convert/package/xml_tokenizer.h"
#include "convert/symbol_font.h"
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

// The character a w:sym element inserts, when its font is Symbol: its code in hexadecimal, plain
// (0067) or in the private-use form (F067).
std::optional<char32_t> symbol_element_character(const XmlEvent& tag) {
  auto font = xml_attribute(tag, "font");
  auto code = xml_attribute(tag, "char");
  // Four hexadecimal digits at most keep the value within FFFF, so the parse below cannot
  // overflow.
  if (!font || !code || !is_symbol_font(*font) || code->empty() || code->size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(code->data(), code->data() + code->size(), value, 16);
  // from_chars succeeds on a valid beginning alone: "00G7" would give 0, so the whole attribute
  // must have been consumed.
  if (error != std::errc() || end != code->data() + code->size()) return std::nullopt;
  return symbol_font_character(static_cast<char32_t>(value));
}

// Walks the body's events; gives the collected text or the failure message. A run whose
// w:rFonts names Symbol as its font (w:ascii) has its text read through the Symbol encoding; the
// fonts a tracked change replaced (w:rPrChange) do not count.
std::expected<std::string, std::string> body_text(std::string_view xml) {
  XmlTokenizer tokenizer(xml);
  std::string out;
  bool inside_text = false;
  bool symbol_run = false;
  bool inside_change = false;
  auto append_text = [&](std::string_view text) {
    if (symbol_run) {
      out += symbol_font_text(text, SymbolFontScope::every_code);
    } else {
      out += text;
    }
  };
  while (true) {
    auto event = tokenizer.next();
    if (!event) return failure(kXmlPrefix, event.error().text);
    std::string_view local = xml_local_name(event->name);
    switch (event->kind) {
      case XmlEvent::Kind::end_of_input:
        return out;
      case XmlEvent::Kind::start_tag:
      case XmlEvent::Kind::empty_tag:
        // Only a start tag may raise a flag. An empty t element has no end tag to lower it again,
        // and text outside any t would then be collected.
        if (event->kind == XmlEvent::Kind::start_tag) {
          if (local == "t") inside_text = true;
          // An rFonts can also stand outside a run, in the properties of a paragraph mark.
          // Clearing the flag here keeps that font from reaching the next run.
          if (local == "r") symbol_run = false;
          if (local == "rPrChange") inside_change = true;
        }
        // Applies to the text after it, up to the end of the run. Without an ascii attribute the
        // font counts as not Symbol. Skipping the replaced fonts matters because they can follow
        // the current rFonts and would overwrite its result.
        if (local == "rFonts" && !inside_change) {
          symbol_run = is_symbol_font(xml_attribute(*event, "ascii").value_or(""));
        }
        if (event->kind == XmlEvent::Kind::empty_tag) {
          if (local == "br") out += '\n';
          if (local == "tab") out += '\t';
          if (local == "sym") {
            // Bypasses append_text because the character is already decoded and does not depend on
            // the run's own font.
            if (auto symbol = symbol_element_character(*event)) json::append_utf8(out, *symbol);
          }
        }
        break;
      case XmlEvent::Kind::end_tag:
        if (local == "t") inside_text = false;
        if (local == "r") symbol_run = false;
        if (local == "rPrChange") inside_change = false;
        // Separators come from end tags, innermost first: a row with one cell holding the
        // paragraph "A" gives "A\n\t\n", from the paragraph, the cell and the row.
        if (local == "p" || local == "tr") out += '\n';
        if (local == "tc") out += '\t';
        break;
      case XmlEvent::Kind::text:
        if (inside_text) {
          auto text = xml_check_utf8(event->text);
          if (!text) return std::unexpected(std::move(text.error().text));
          append_text(*text);
        }
        break;
      // A reference is an event of its own, so the text of one t element may arrive in several
      // pieces, each read with the same run font.
      case XmlEvent::Kind::reference:
        if (inside_text) {
          auto name = xml_check_utf8(event->name);
          if (!name) return std::unexpected(std::move(name.error().text));
          auto resolved = xml_resolve_reference(*name);
          if (!resolved) return std::unexpected(std::move(resolved.error().text));
          append_text(*resolved);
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
