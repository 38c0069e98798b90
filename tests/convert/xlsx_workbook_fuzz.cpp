// The parts of an XLSX workbook, zipped here so that mutations reach the XML readers rather than
// the archive's checksums: the input is the parts separated by "\n--part--\n".

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/zip_writer.h"
#include "workbook_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qw::convert::fuzzing;
  auto parts = split_parts(std::string_view(reinterpret_cast<const char*>(data), size),
                           {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/styles.xml",
                            "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"});
  check_conversion(qw::test::zip_entries(parts, false));
  return 0;
}
