/*
 * Takes one uploaded file through three stages: reading the multipart body, converting the file on
 * the conversion executor, and storing the result through run_database_work. Each stage hands its
 * data to the next and ends the request on failure, so the database is only reached with a
 * converted file. The answer is put together last, from the StoredImport and from two texts kept
 * back from the conversion.
 */
#include "api/imports.h"

#include <string>
#include <utility>

#include "api/request_input.h"
#include "convert/conversion_executor.h"
#include "convert/convert_file.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "http/single_upload.h"
#include "projects/stored_originals.h"

namespace qw::api {

namespace {

// What the storing transaction gives back for the answer.
struct StoredImport {
  records::Document document;
  json::Value asset;
};

// The stored document as the answer shows it, its metadata moved over rather than copied: an
// import's details can be large.
json::Value document_json(records::Document document) {
  // Taken out before the conversion, so to_json_value works on a document whose metadata has been
  // moved away; the real value is set under "metadata" afterwards.
  json::Value metadata = std::move(document.metadata);
  json::Value value = json::to_json_value(document);
  value.as_object().insert_or_assign("metadata", std::move(metadata));
  return value;
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> import_single_file(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto boundary = http::read_multipart_boundary(request);
  if (!boundary) co_return std::move(boundary.error());
  auto upload = http::read_single_upload(request, *boundary);
  if (!upload) co_return std::unexpected(std::move(upload.error()));

  auto conversion = [file = std::move(*upload)]() mutable {
    return convert::convert_imported_file(std::move(file.filename), std::move(file.media_type), std::move(file.bytes));
  };
  auto converted = co_await convert::run_conversion(*state.conversions, std::move(conversion));
  if (!converted) co_return std::unexpected(std::move(converted.error()));
  // Copied now, because *converted is moved into the lambda below and the answer needs both texts
  // after that.
  std::string text_status = converted->text_status;
  std::optional<std::string> message = converted->import_message;

  auto body = [workspace_id = std::move(workspace_id),
               file = std::move(*converted)](db::Connection& c) mutable -> WorkResult<StoredImport> {
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<StoredImport>(transaction.error());
    if (auto workspace = db::get_workspace(c, workspace_id); !workspace) {
      return failed<StoredImport>(workspace.error());
    }
    auto document = projects::store_imported_document(c, workspace_id, file);
    if (!document) return failed<StoredImport>(document.error());
    // asset_id points into the document's own metadata, so the link has to be built before the
    // document is moved into StoredImport.
    const json::Value* asset_id = document->metadata.find("source_asset_id");
    json::Value asset = projects::asset_link_json(file, asset_id->as_string());
    // The StoredImport is returned only after the commit succeeded, so a 201 stands for a
    // committed import.
    if (auto committed = transaction->commit(); !committed) return failed<StoredImport>(committed.error());
    return StoredImport{std::move(*document), std::move(asset)};
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto stored = settle(std::move(result));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Emplaced, not listed: an initializer list would copy the document's value.
  json::Object members;
  members.emplace("asset", std::move(stored->asset));
  members.emplace("document", document_json(std::move(stored->document)));
  // The member is sent even without an import message, then holding a default json::Value.
  members.emplace("message", message ? json::Value(std::move(*message)) : json::Value());
  members.emplace("text_status", std::move(text_status));
  json::Value answer(std::move(members));
  co_return http::json_response(201, answer);
}

}  // namespace qw::api
