// The BIFF12 parts of an XLSB workbook, zipped here so that mutations reach the record readers and
// the formula tokens: the input is the parts separated by "\n--part--\n".

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/zip_writer.h"
#include "workbook_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qw::convert::fuzzing;
  auto parts = split_parts(std::string_view(reinterpret_cast<const char*>(data), size),
                           {"xl/workbook.bin", "xl/_rels/workbook.bin.rels", "xl/sharedStrings.bin", "xl/styles.bin",
                            "xl/worksheets/sheet1.bin", "xl/worksheets/sheet2.bin"});
  check_conversion(qw::test::zip_entries(parts, false));
  return 0;
}
