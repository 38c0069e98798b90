#pragma once

#include <expected>
#include <string_view>

#include "convert/converted_file.h"
#include "db/connection.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace.h"

// Every imported file is kept twice: as a document of its converted text and, unchanged, as an
// asset of the workspace, so that the original can always be downloaded. None of these opens a
// transaction: the caller's transaction makes the asset and the document one write.
namespace qw::projects {

// Stores the file's bytes as a non-temporary asset of the workspace, with the file's name and
// recorded media type and the current time. A workspace id that names no workspace fails the
// foreign key: an internal failure.
std::expected<void, db::StorageError> insert_imported_asset(db::Connection& connection,
                                                            const convert::ConvertedFile& file,
                                                            std::string_view asset_id,
                                                            std::string_view workspace_id);

// The document metadata of an imported file: "byte_length", "file_format", "import_details",
// "import_message" (null without one), "media_type", "source_asset_id", "source_filename",
// "text_status". The file's import details are moved into it, not copied.
json::Value import_metadata(convert::ConvertedFile& file, std::string_view asset_id);

// Stores the original (a new asset) and then the document made of the conversion, titled with the
// file name and carrying import_metadata, as version 1 with the reason "import"; touches the
// workspace. Gives the document as stored. The file's content and import details are taken (moved
// into the document, not copied: they can be large); its name, media type and bytes stay.
// REQUIRES: the caller has begun a Transaction.
std::expected<records::Document, db::StorageError> store_imported_document(db::Connection& connection,
                                                                           std::string_view workspace_id,
                                                                           convert::ConvertedFile& file);

// The link to the stored original: "byte_length", "filename", "id", "media_type" and "url"
// ("/api/assets/" + the id).
json::Value asset_link_json(const convert::ConvertedFile& file, std::string_view asset_id);

}  // namespace qw::projects
