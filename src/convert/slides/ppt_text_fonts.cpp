#include "convert/slides/ppt_text_fonts.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "convert/package/byte_cursor.h"
#include "convert/symbol_font.h"

namespace qw::convert {

namespace {

constexpr std::size_t kFaceNameUnits = 32;  // a FontEntityAtom's lfFaceName, zero-terminated

// TextPFException masks: the fields present before the tab stops, each with its size.
struct MaskedField {
  std::uint32_t mask;
  std::size_t size;
};
constexpr MaskedField kParagraphFieldsBeforeTabs[] = {
    {0x0000000F, 2},  // bulletFlags, for any of hasBullet, bulletHasFont, bulletHasColor, bulletHasSize
    {0x00000080, 2},  // bulletChar
    {0x00000010, 2},  // bulletFontRef
    {0x00000040, 2},  // bulletSize
    {0x00000020, 4},  // bulletColor
    {0x00000800, 2},  // textAlignment
    {0x00001000, 2},  // lineSpacing
    {0x00002000, 2},  // spaceBefore
    {0x00004000, 2},  // spaceAfter
    {0x00000100, 2},  // leftMargin
    {0x00000400, 2},  // indent
    {0x00008000, 2},  // defaultTabSize
};
constexpr std::uint32_t kTabStops = 0x00100000;
constexpr MaskedField kParagraphFieldsAfterTabs[] = {
    {0x00010000, 2},  // fontAlign
    {0x000E0000, 2},  // wrapFlags, for any of charWrap, wordWrap, overflow
    {0x00200000, 2},  // textDirection
};

// TextCFException masks, in the order of the fields they announce.
constexpr std::uint32_t kFontStyle = 0x0000FFFF;  // bold, italic, underline … fHasStyle
constexpr std::uint32_t kTypeface = 0x00010000;
constexpr std::uint32_t kOldEastAsianTypeface = 0x00200000;
constexpr std::uint32_t kAnsiTypeface = 0x00400000;
constexpr std::uint32_t kSymbolTypeface = 0x00800000;
constexpr MaskedField kCharacterFieldsAfterFonts[] = {
    {0x00020000, 2},  // fontSize
    {0x00040000, 4},  // color
    {0x00080000, 2},  // position
};

struct CharacterRun {
  std::uint32_t count = 0;
  std::optional<std::uint16_t> font;
  std::optional<std::uint16_t> symbol_font;
};

bool skip_fields(ByteCursor& cursor, std::uint32_t masks, const auto& fields) {
  for (const MaskedField& field : fields) {
    if ((masks & field.mask) != 0 && !cursor.skip(field.size)) return false;
  }
  return true;
}

bool skip_paragraph_run(ByteCursor& cursor) {
  auto indent_level = cursor.u16();
  auto masks = cursor.u32();
  if (!indent_level || !masks || !skip_fields(cursor, *masks, kParagraphFieldsBeforeTabs)) return false;
  if ((*masks & kTabStops) != 0) {
    auto stops = cursor.u16();
    if (!stops || !cursor.skip(std::size_t{*stops} * 4)) return false;
  }
  return skip_fields(cursor, *masks, kParagraphFieldsAfterTabs);
}

std::optional<CharacterRun> character_run(ByteCursor& cursor, std::uint32_t count) {
  CharacterRun run{count, std::nullopt, std::nullopt};
  auto masks = cursor.u32();
  if (!masks) return std::nullopt;
  if ((*masks & kFontStyle) != 0 && !cursor.skip(2)) return std::nullopt;
  if ((*masks & kTypeface) != 0 && !(run.font = cursor.u16())) return std::nullopt;
  if ((*masks & kOldEastAsianTypeface) != 0 && !cursor.skip(2)) return std::nullopt;
  if ((*masks & kAnsiTypeface) != 0 && !cursor.skip(2)) return std::nullopt;
  if ((*masks & kSymbolTypeface) != 0 && !(run.symbol_font = cursor.u16())) return std::nullopt;
  if (!skip_fields(cursor, *masks, kCharacterFieldsAfterFonts)) return std::nullopt;
  return run;
}

// The character runs of a StyleTextPropAtom for a text of `length` characters: the paragraph runs
// come first and cover the text (and the paragraph mark after it), then the character runs do. A
// run cut short ends the list.
std::vector<CharacterRun> character_runs(std::string_view style, std::size_t length) {
  std::vector<CharacterRun> runs;
  ByteCursor cursor(style);
  std::size_t covered = 0;
  while (covered < length) {
    auto count = cursor.u32();
    if (!count || !skip_paragraph_run(cursor)) return runs;
    covered += *count;
  }
  covered = 0;
  while (covered < length) {
    auto count = cursor.u32();
    if (!count) break;
    auto run = character_run(cursor, *count);
    if (!run) break;
    runs.push_back(*run);
    covered += *count;
  }
  return runs;
}

std::string face_name(std::string_view atom_body) {
  std::string_view name = atom_body.substr(0, 2 * kFaceNameUnits);
  for (std::size_t unit = 0; unit + 1 < name.size(); unit += 2) {
    if (load_u16(name.data() + unit) == 0) {
      name = name.substr(0, unit);
      break;
    }
  }
  return utf16le_to_utf8(name);
}

void store_u16(char* p, char32_t value) {
  p[0] = static_cast<char>(value & 0xFF);
  p[1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

PptSymbolFonts ppt_symbol_fonts(std::string_view stream, const PptRecord& document) {
  PptSymbolFonts fonts;
  if (document.type != ppt_record::kDocument) return fonts;
  auto environment = first_ppt_child(stream, document, ppt_record::kEnvironment);
  auto collection = environment ? first_ppt_child(stream, *environment, ppt_record::kFontCollection) : std::nullopt;
  if (!collection) return fonts;
  for_each_ppt_record(stream, collection->body(), collection->end(), [&](const PptRecord& font) {
    if (font.type == ppt_record::kFontEntityAtom && is_symbol_font(face_name(font.body_in(stream)))) {
      fonts.indexes.insert(font.instance());
    }
  });
  return fonts;
}

std::string ppt_text_in_fonts(std::string_view body, bool one_byte, std::string_view style,
                              const PptSymbolFonts& fonts) {
  if (fonts.indexes.empty() || style.empty()) {
    return one_byte ? *ByteCursor(body).latin1(body.size()) : utf16le_to_utf8(body);
  }
  // The characters as UTF-16LE units, rewritten in place where a Symbol run covers them.
  std::string units;
  if (one_byte) {
    units.reserve(2 * body.size());
    for (char byte : body) units += {byte, '\0'};
  } else {
    units.assign(body.substr(0, body.size() & ~std::size_t{1}));
  }
  std::size_t length = units.size() / 2;
  auto names_symbol = [&](std::optional<std::uint16_t> font) { return font && fonts.indexes.contains(*font); };
  std::size_t start = 0;
  for (const CharacterRun& run : character_runs(style, length)) {
    std::size_t end = std::min(length, start + std::size_t{run.count});
    std::optional<SymbolFontScope> scope;
    if (names_symbol(run.font)) {
      scope = SymbolFontScope::every_code;
    } else if (names_symbol(run.symbol_font)) {
      scope = SymbolFontScope::private_use_only;
    }
    for (std::size_t unit = start; scope && unit < end; ++unit) {
      char* at = units.data() + 2 * unit;
      store_u16(at, symbol_font_character(load_u16(at), *scope));
    }
    start = end;
  }
  return utf16le_to_utf8(units);
}

}  // namespace qw::convert
