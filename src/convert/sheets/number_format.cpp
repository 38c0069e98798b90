/*
 * Tells date formats from other number formats, by built-in id or by scanning a format code up to
 * its first date or time letter. Literal parts are jumped over so that their letters do not count.
 */
#include "convert/sheets/number_format.h"

namespace qw::convert {

bool is_builtin_date_format(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool is_date_format_code(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it is, or fills space
    } else if (c == '[') {
      std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view inside = code.substr(i + 1, close - i - 1);
      // [h] or [mm] settles it; [Red] has letters outside the set and is skipped whole, so its d
      // does not count.
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
    } else {
      // Setting bit 0x20 folds ASCII capitals to lower case.
      switch (c | 0x20) {
        case 'y': case 'm': case 'd': case 'h': case 's':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

}  // namespace qw::convert
