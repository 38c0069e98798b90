#include "convert/sheets/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <string>

#include "json/utf8.h"

namespace qw::convert {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// The ICU names of a Windows code page number: Windows and CJK code pages as "windows-N", the
// DOS ones as "ibm-N"; 367 is US-ASCII, 10000 and 32768 Mac Roman, 32769 the Windows-1252 that
// old writers number so.
Converter converter_for(std::uint16_t number) {
  switch (number) {
    case 367: return open_converter("US-ASCII");
    case 10000: case 32768: return open_converter("macintosh");
    case 32769: return open_converter("windows-1252");
    default: break;
  }
  if (auto windows = open_converter("windows-" + std::to_string(number))) return windows;
  if (auto ibm = open_converter("ibm-" + std::to_string(number))) return ibm;
  return open_converter("windows-1252");
}

}  // namespace

struct CodePage::Impl {
  Converter converter;
};

CodePage::CodePage(std::uint16_t number) : impl_(std::make_unique<Impl>(Impl{converter_for(number)})) {}
CodePage::CodePage(CodePage&&) noexcept = default;
CodePage& CodePage::operator=(CodePage&&) noexcept = default;
CodePage::~CodePage() = default;

std::string CodePage::decode(std::string_view bytes) const {
  // Every code page read here keeps ASCII as it is, which is most text.
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  if (impl_->converter == nullptr) {  // ICU without its converter data: Latin-1 at least
    std::string out;
    for (char c : bytes) json::append_utf8(out, static_cast<unsigned char>(c));
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), impl_->converter.get(), status);
  std::string out;
  if (U_FAILURE(status)) return out;
  text.toUTF8String(out);
  return out;
}

}  // namespace qw::convert
