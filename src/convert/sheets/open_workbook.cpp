#include "convert/sheets/open_workbook.h"

#include "convert/package/compound_file.h"
#include "convert/package/ooxml_package.h"
#include "convert/package/zip_reader.h"
#include "convert/sheets/ods_workbook.h"
#include "convert/sheets/xls_workbook.h"
#include "convert/sheets/xlsb_workbook.h"
#include "convert/sheets/xlsx_workbook.h"

namespace qw::convert {

namespace {

constexpr std::string_view kUndetected = "Cannot detect file format";

bool looks_like_zip(std::string_view bytes) {
  return bytes.starts_with("PK\x03\x04") || bytes.starts_with("PK\x05\x06");
}

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(std::string_view bytes) {
  if (has_compound_file_signature(bytes)) return open_xls_workbook(bytes);
  if (!looks_like_zip(bytes)) return std::unexpected(std::string(kUndetected));
  auto archive = ZipReader::open(bytes);
  if (!archive) return std::unexpected("ZIP: " + archive.error());
  std::string main_part;
  if (auto package = read_relationships(*archive, ""); package) {
    auto found = package->by_type.find("officeDocument");
    if (found != package->by_type.end() && archive->contains(found->second)) main_part = found->second;
  }
  if (main_part.empty()) {
    if (archive->contains("xl/workbook.xml")) main_part = "xl/workbook.xml";
    else if (archive->contains("xl/workbook.bin")) main_part = "xl/workbook.bin";
  }
  if (main_part.ends_with(".bin")) return open_xlsb_workbook(std::move(*archive), main_part);
  if (main_part.ends_with(".xml") && main_part.starts_with("xl/")) return open_xlsx_workbook(std::move(*archive));
  if (archive->contains("content.xml")) return open_ods_workbook(std::move(*archive));
  return std::unexpected(std::string(kUndetected));
}

}  // namespace qw::convert
