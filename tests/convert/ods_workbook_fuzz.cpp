// The content.xml of an ODS workbook, zipped here so that mutations reach the table reader.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/zip_writer.h"
#include "workbook_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  qw::convert::fuzzing::check_conversion(qw::test::zip_entries({{"content.xml", content}}, false));
  return 0;
}
