#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qw::convert {

// The code page of an Excel 5.0/95 workbook (its CODEPAGE record), which every byte string of the
// workbook is written in: Windows-1252 and the other single-byte Windows, DOS and Mac code pages,
// and the double-byte CJK ones (932 Shift_JIS, 936 GBK, 949 Korean, 950 Big5). Movable, not
// thread-safe: it holds one converter.
class CodePage {
 public:
  // The code page of this number; a number no converter knows reads as Windows-1252, which is also
  // what a workbook without a CODEPAGE record is written in.
  explicit CodePage(std::uint16_t number = 1252);
  CodePage(CodePage&&) noexcept;
  CodePage& operator=(CodePage&&) noexcept;
  ~CodePage();

  // The bytes as UTF-8; a byte sequence the code page does not map becomes U+FFFD.
  std::string decode(std::string_view bytes) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::convert
