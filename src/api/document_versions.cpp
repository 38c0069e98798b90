/*
 * Serves the version list, a single version and the restore of an old version as three coroutines
 * of the same shape. Each copies what it needs from the request into a lambda, lets
 * db::run_database_work run it with a connection, and passes the outcome through settle before
 * looking at it for an error. The two reads issue plain lookups, while the restore wraps its reads
 * and its write in one transaction.
 */
#include "api/document_versions.h"

#include <string>
#include <vector>

#include "api/request_input.h"
#include "db/document_statements.h"
#include "db/transaction.h"
#include "http/request_reading.h"
#include "records/workspace_input.h"

namespace qw::api {

boost::asio::awaitable<http::HandlerResult> list_versions(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request) {
  using Versions = std::vector<records::DocumentVersion>;
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<Versions> {
    // The document first: an unknown id is 404, never an empty list.
    if (auto document = db::get_document(c, id); !document) return failed<Versions>(document.error());
    auto versions = db::list_document_versions(c, id);
    if (!versions) return failed<Versions>(versions.error());
    // What `versions` holds is an lvalue here, so without std::move the whole list would be copied
    // into the result.
    return std::move(*versions);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto versions = settle(std::move(result));
  if (!versions) co_return std::unexpected(versions.error());
  co_return record_response(200, *versions);
}

boost::asio::awaitable<http::HandlerResult> read_version(app::AppState state, db::BlockingExecutor blocking,
                                                         http::Request request) {
  auto body = [id = request.param("id").value,
               number = request.param("version").number](db::Connection& c) -> WorkResult<records::DocumentVersion> {
    // No separate document lookup here: an unknown document and an unknown number both come out as
    // the error of this one call.
    auto version = db::get_document_version(c, id, number);
    if (!version) return failed<records::DocumentVersion>(version.error());
    return std::move(*version);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto version = settle(std::move(result));
  if (!version) co_return std::unexpected(version.error());
  co_return record_response(200, *version);
}

boost::asio::awaitable<http::HandlerResult> restore_version(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_restore_input_body);
  if (!input) co_return std::move(input.error());
  auto body = [id = std::move(id), restore = *input](db::Connection& c) -> WorkResult<records::Document> {
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<records::Document>(transaction.error());
    auto document = db::get_document(c, id);
    if (!document) return failed<records::Document>(document.error());
    auto version = db::get_document_version(c, id, restore.version);
    if (!version) return failed<records::Document>(version.error());
    // Only title and content are taken from the old version; the rest of the record, such as the
    // metadata, stays as the document has it now.
    document->title = std::move(version->title);
    document->content = std::move(version->content);
    std::string reason = "restore:" + std::to_string(restore.version);
    // The client's expected_version goes along unchanged, so the save itself decides whether it is
    // stale. Restoring version 2 is recorded with the reason "restore:2".
    if (auto saved = db::save_document_version(c, *document, restore.expected_version, reason); !saved) {
      return failed<records::Document>(saved.error());
    }
    // Each early return above leaves before this point, so a failed lookup or save commits
    // nothing.
    if (auto committed = transaction->commit(); !committed) return failed<records::Document>(committed.error());
    return std::move(*document);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto restored = settle(std::move(result));
  if (!restored) co_return std::unexpected(restored.error());
  co_return record_response(200, *restored);
}

}  // namespace qw::api
