#pragma once

#include <string>

#include "convert/converted_file.h"

namespace qw::convert {

// One uploaded file as everything its import stores: the format is chosen by extension and media
// type (spreadsheet and presentation extensions first, then PDF, images, Word, notebooks, and
// text or attachment for the rest), the media type replaced by the MIME table's for extensions it
// knows. Never fails: a file that cannot be read is recorded with text_status "error" and its
// message, bytes that are not text as an "attachment". Does no database work and touches no
// file; slow for large office files and PDFs, so callers run it on the conversion executor.
ConvertedFile convert_imported_file(std::string filename, std::string media_type, std::string bytes);

}  // namespace qw::convert
