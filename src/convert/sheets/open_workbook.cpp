/*
 * Picks the reader for a workbook from its bytes alone and returns what that reader opens. A
 * compound file signature goes straight to the XLS reader. A ZIP archive is opened once and its
 * main part looked up; the part's extension, and outside "xl/" its root element, decide between
 * XLSB and XLSX, with content.xml tried last for ODS. The archive is moved into the chosen reader,
 * so the lookups have to come before that.
 */
#include "convert/sheets/open_workbook.h"

#include "convert/package/compound_file.h"
#include "convert/package/ooxml_package.h"
#include "convert/package/xml_tokenizer.h"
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

// Whether the package's main part is a SpreadsheetML workbook: one under "xl/", as writers put it,
// or, elsewhere, a part whose root element is a workbook (a Word or PowerPoint main part is not).
bool is_workbook_part(ZipReader& archive, const std::string& part) {
  if (part.starts_with("xl/")) return true;
  auto xml = read_part_entry(archive, part);
  if (!xml) return false;
  XmlTokenizer tokenizer(*xml);
  while (true) {
    auto event = tokenizer.next();
    if (!event || event->kind == XmlEvent::Kind::end_of_input) return false;
    if (event->kind == XmlEvent::Kind::start_tag || event->kind == XmlEvent::Kind::empty_tag) {
      return xml_local_name(event->name) == "workbook";
    }
  }
}

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(std::string_view bytes) {
  if (has_compound_file_signature(bytes)) return open_xls_workbook(bytes);
  if (!looks_like_zip(bytes)) return std::unexpected(std::string(kUndetected));
  auto archive = ZipReader::open(bytes);
  if (!archive) return std::unexpected("ZIP: " + archive.error());
  std::string main_part;
  // A package whose relationships cannot be read, or whose target is absent, is not a failure
  // here: main_part stays empty and the fixed names below get their turn.
  if (auto package = read_relationships(*archive, ""); package) {
    auto found = package->by_type.find("officeDocument");
    if (found != package->by_type.end() && has_part(*archive, found->second)) main_part = found->second;
  }
  if (main_part.empty()) {
    if (has_part(*archive, "xl/workbook.xml")) main_part = "xl/workbook.xml";
    else if (has_part(*archive, "xl/workbook.bin")) main_part = "xl/workbook.bin";
  }
  if (main_part.ends_with(".bin")) return open_xlsb_workbook(std::move(*archive), main_part);
  // An XML main part with another root, such as a Word document, falls through to the content.xml
  // test and, without that entry, to the undetected text.
  if (main_part.ends_with(".xml") && is_workbook_part(*archive, main_part)) return open_xlsx_workbook(std::move(*archive));
  if (archive->contains("content.xml")) return open_ods_workbook(std::move(*archive));
  return std::unexpected(std::string(kUndetected));
}

}  // namespace qw::convert
