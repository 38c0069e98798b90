// XLS bytes as they come: the compound file, its sector chains and directory, the BIFF8 records
// and the formula tokens. The corpus holds the XLS fixtures, truncated and with flipped bits.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workbook_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qw::convert::fuzzing::check_conversion(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
