/*
 * Builds markup by appending straight to one string, which take() hands over at the end. No stack
 * of open elements is kept, so the caller must pair each start with its end in the right order.
 * Only text() escapes; names and attribute values go out as given, so they must hold no quotes or
 * markup characters.
 */
#include "transfer/svg_writer.h"

namespace qw::transfer {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_forbidden_control(unsigned char byte) { return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'; }

// U+FFFE and U+FFFF, the two noncharacters XML 1.0 leaves out of its Char production.
bool is_forbidden_noncharacter(std::string_view text, std::size_t at) {
  // U+FFFE is EF BF BE and U+FFFF is EF BF BF. U+FFFD, ending in BD, passes unchanged. The size
  // check keeps a cut-off sequence from being read past its end.
  return text.substr(at, 2) == "\xEF\xBF" && at + 2 < text.size() &&
         (static_cast<unsigned char>(text[at + 2]) == 0xBE || static_cast<unsigned char>(text[at + 2]) == 0xBF);
}

}  // namespace

void SvgWriter::open_tag(std::string_view name, std::initializer_list<SvgAttribute> attributes) {
  out_ += '<';
  out_ += name;
  for (const auto& [key, value] : attributes) {
    out_ += ' ';
    out_ += key;
    out_ += "=\"";
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
      out_ += std::to_string(*number);
    } else {
      out_ += std::get<std::string_view>(value);
    }
    out_ += '"';
  }
}

void SvgWriter::start(std::string_view name, std::initializer_list<SvgAttribute> attributes) {
  open_tag(name, attributes);
  out_ += '>';
}

void SvgWriter::empty(std::string_view name, std::initializer_list<SvgAttribute> attributes) {
  open_tag(name, attributes);
  out_ += "/>";
}

void SvgWriter::end(std::string_view name) {
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void SvgWriter::text(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    switch (c) {
      case '&': out_ += "&amp;"; continue;
      case '<': out_ += "&lt;"; continue;
      case '>': out_ += "&gt;"; continue;
      case '\'': out_ += "&apos;"; continue;
      case '"': out_ += "&quot;"; continue;
      default: break;
    }
    if (is_forbidden_control(static_cast<unsigned char>(c))) {
      out_ += kReplacement;
    } else if (is_forbidden_noncharacter(text, at)) {
      out_ += kReplacement;
      // Together with the loop's own step this passes all three bytes, so one code point gives one
      // replacement.
      at += 2;
    } else {
      out_ += c;
    }
  }
}

}  // namespace qw::transfer
