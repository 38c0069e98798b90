#pragma once

#include <expected>
#include <optional>
#include <memory>
#include <string>

#include "convert/package/zip_reader.h"
#include "convert/sheets/workbook.h"

namespace qw::convert {

// An XLSB workbook: BIFF12 records in the parts of a ZIP archive. Values, shared strings, date
// formats, the 1904 date system, and formulas decompiled from their tokens (shared and array
// formulas at each cell of their range); a formula that cannot be decompiled leaves its cell the
// stored value without formula text. `workbook_part` is the workbook's part name.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb_workbook(ZipReader archive, std::string workbook_part);

// One BIFF12 record: a type and a size written in 7-bit groups, then that many bytes.
struct Biff12Record {
  std::uint32_t type;
  std::string_view data;
};

// Walks the records of a part; a record cut short by the part's end is the end.
class Biff12Reader {
 public:
  explicit Biff12Reader(std::string_view part) : part_(part) {}
  std::optional<Biff12Record> next();

 private:
  std::string_view part_;
  std::size_t position_ = 0;
};

}  // namespace qw::convert
