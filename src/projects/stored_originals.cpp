/*
 * Keeps an imported file's original bytes as an asset and builds the JSON that ties documents and
 * clients to it. The asset id is made before the insert, because the same id goes into the
 * document's metadata as "source_asset_id". Content and details are moved out of the converted
 * file along the way, while its name, media type and bytes stay readable for a link built
 * afterwards.
 */
#include "projects/stored_originals.h"

#include <span>
#include <string>
#include <utility>

#include "db/document_statements.h"
#include "db/param.h"
#include "db/query.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::projects {

namespace {

// The six placeholders are filled by position, so the columns must keep the order of the argument
// list in insert_imported_asset; `temporary` is fixed at 0.
constexpr std::string_view kInsertAsset =
    "INSERT INTO assets (id,workspace_id,filename,media_type,data,created_at,temporary) VALUES (?,?,?,?,?,?,0)";
constexpr std::string_view kAssetUrlPrefix = "/api/assets/";

// Counts the original bytes, not the converted text, and serves both the metadata and the link so
// that the two agree.
json::Value byte_length(const convert::ConvertedFile& file) {
  return json::Value(static_cast<std::uint64_t>(file.bytes.size()));
}

}  // namespace

std::expected<void, db::StorageError> insert_imported_asset(db::Connection& connection,
                                                            const convert::ConvertedFile& file,
                                                            std::string_view asset_id,
                                                            std::string_view workspace_id) {
  // A view of the file's own buffer, not a copy; `file` has to stay unchanged until the statement
  // has run.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
  std::string now = util::now_rfc3339();
  auto inserted = db::execute_statement(connection, kInsertAsset,
                                        {asset_id, workspace_id, file.filename, file.media_type, db::Blob{bytes}, now});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

// Call it once per conversion: the details are moved out, so a second call would not find them.
// The other fields are copied and stay in `file`.
json::Value import_metadata(convert::ConvertedFile& file, std::string_view asset_id) {
  json::Object metadata{
      {"byte_length", byte_length(file)},
      {"file_format", json::Value(file.file_format)},
      {"import_message", file.import_message ? json::Value(*file.import_message) : json::Value()},
      {"media_type", json::Value(file.media_type)},
      {"source_asset_id", json::Value(asset_id)},
      {"source_filename", json::Value(file.filename)},
      {"text_status", json::Value(file.text_status)},
  };
  // Moved, not listed above: an initializer list copies its values, and the details can be large.
  metadata.emplace("import_details", std::move(file.import_details));
  return json::Value(std::move(metadata));
}

std::expected<records::Document, db::StorageError> store_imported_document(db::Connection& connection,
                                                                           std::string_view workspace_id,
                                                                           convert::ConvertedFile& file) {
  std::string asset_id = util::new_id();
  // If a later step fails, the asset row is already written, and only the caller's rollback
  // removes it.
  if (auto stored = insert_imported_asset(connection, file, asset_id, workspace_id); !stored) {
    return std::unexpected(stored.error());
  }
  json::Value metadata = import_metadata(file, asset_id);
  records::Document document =
      db::new_document(std::string(workspace_id), file.filename, file.kind, std::move(file.content), std::move(metadata));
  if (auto inserted = db::insert_document(connection, document, "import"); !inserted) {
    return std::unexpected(inserted.error());
  }
  return document;
}

// Uses only the name, media type and bytes, so it still works after store_imported_document has
// taken the content. That function does not return the asset id by itself; it is in the metadata
// under "source_asset_id".
json::Value asset_link_json(const convert::ConvertedFile& file, std::string_view asset_id) {
  return json::Value(json::Object{
      {"byte_length", byte_length(file)},
      {"filename", json::Value(file.filename)},
      {"id", json::Value(asset_id)},
      {"media_type", json::Value(file.media_type)},
      {"url", json::Value(std::string(kAssetUrlPrefix) + std::string(asset_id))},
  });
}

}  // namespace qw::projects
