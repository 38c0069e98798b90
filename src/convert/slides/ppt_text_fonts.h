#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "convert/slides/ppt_records.h"

namespace qw::convert {

// The fonts of a legacy presentation's font collection that are the Symbol font, by font index.
struct PptSymbolFonts {
  std::set<std::uint16_t> indexes;
};

// The Symbol fonts among the FontEntityAtoms of the document's Environment; none when the
// record is no document or holds no font collection.
PptSymbolFonts ppt_symbol_fonts(std::string_view stream, const PptRecord& document);

// The UTF-8 text of a TextCharsAtom (UTF-16LE) or, with `one_byte`, a TextBytesAtom body, with the
// characters of its Symbol runs read through the Symbol encoding: every code of a run whose font is
// a Symbol font, the private-use forms of a run whose symbol font is one. The runs are the
// character runs of `style`, the body of the StyleTextPropAtom that follows the text (empty when
// there is none); runs that cannot be read leave the rest of the text as it is.
std::string ppt_text_in_fonts(std::string_view body, bool one_byte, std::string_view style,
                              const PptSymbolFonts& fonts);

}  // namespace qw::convert
