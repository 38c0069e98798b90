/*
 * Creates, reads and updates documents. Create and update parse the JSON body first, so a
 * malformed one is answered before the database is touched, and then do their checks and their
 * write inside one transaction. The update runs in a fixed order: version check, then
 * changes_anything, then initialization_allowed for an editor initialization, then the save. The
 * lambdas' results go through settle, and record_response turns the record into the answer.
 */
#include "api/documents.h"

#include <string>

#include "api/request_input.h"
#include "db/document_statements.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "http/request_reading.h"
#include "records/workspace_input.h"

namespace qw::api {

namespace {

constexpr std::string_view kEditorInitializationMessage = "编辑器初始化需要首次编辑状态，并保持标题与元信息一致";

// True when at least one field is both present and different from the stored one. With a stored
// title "A", an update carrying only the title "A" gives false, and so does an update with no
// fields.
bool changes_anything(const records::Document& stored, const records::DocumentUpdate& update) {
  return (update.title && *update.title != stored.title) || (update.content && *update.content != stored.content) ||
         (update.metadata && *update.metadata != stored.metadata);
}

// An editor initialization may only add the first editor state: the stored content must have none,
// the update's content must bring one, and title and metadata must be absent or equal to the
// stored ones. The other parts of the content are not compared here.
bool initialization_allowed(const records::Document& stored, const records::DocumentUpdate& update) {
  return !stored.content.editor_state && update.content && update.content->editor_state &&
         (!update.title || *update.title == stored.title) && (!update.metadata || *update.metadata == stored.metadata);
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> create_document(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_new_document_body);
  if (!input) co_return std::move(input.error());
  // mutable, because the parsed input is moved into the document below; the lambda is therefore
  // good for one run only.
  auto body = [workspace_id = std::move(workspace_id),
               input = std::move(*input)](db::Connection& c) mutable -> WorkResult<records::Document> {
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<records::Document>(transaction.error());
    // The workspace is looked up in the same transaction as the insert, and its failure is
    // returned before a document is built.
    if (auto workspace = db::get_workspace(c, workspace_id); !workspace) {
      return failed<records::Document>(workspace.error());
    }
    records::Document document = db::new_document(workspace_id, std::move(input.title), input.kind,
                                                  std::move(input.content), std::move(input.metadata));
    if (auto inserted = db::insert_document(c, document, "create"); !inserted) {
      return failed<records::Document>(inserted.error());
    }
    if (auto committed = transaction->commit(); !committed) return failed<records::Document>(committed.error());
    return document;
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> read_document(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Document> {
    auto document = db::get_document(c, id);
    if (!document) return failed<records::Document>(document.error());
    return std::move(*document);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto document = settle(std::move(result));
  if (!document) co_return std::unexpected(document.error());
  co_return record_response(200, *document);
}

boost::asio::awaitable<http::HandlerResult> update_document(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_document_update_body);
  if (!input) co_return std::move(input.error());
  auto body = [id = std::move(id), update = std::move(*input)](db::Connection& c) mutable -> WorkResult<records::Document> {
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<records::Document>(transaction.error());
    auto stored = db::get_document(c, id);
    if (!stored) return failed<records::Document>(stored.error());
    // With version 4 stored and expected_version 3 the update stops here and the error carries 4,
    // even when its fields equal the stored ones.
    if (stored->current_version != update.expected_version) {
      return failed<records::Document>(error::api_error_version_conflict(stored->current_version));
    }
    // An update that changes nothing writes nothing: the transaction ends without a commit.
    if (!changes_anything(*stored, update)) return std::move(*stored);
    std::string_view reason = "edit";
    // An initialization that changes nothing has already returned above, so it gets the stored
    // document rather than a refusal.
    if (update.change_kind == records::ChangeKind::editor_initialization) {
      if (!initialization_allowed(*stored, update)) {
        return failed<records::Document>(error::api_error_invalid_input(kEditorInitializationMessage));
      }
      reason = "editor-initialize";
    }
    // The checks above read *stored, so it is moved from only after the last of them.
    records::Document document = std::move(*stored);
    if (update.title) document.title = std::move(*update.title);
    // Content and metadata replace the stored values whole; nothing is merged.
    if (update.content) document.content = std::move(*update.content);
    if (update.metadata) document.metadata = std::move(*update.metadata);
    if (auto saved = db::save_document_version(c, document, update.expected_version, reason); !saved) {
      return failed<records::Document>(saved.error());
    }
    if (auto committed = transaction->commit(); !committed) return failed<records::Document>(committed.error());
    return document;
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto updated = settle(std::move(result));
  if (!updated) co_return std::unexpected(updated.error());
  co_return record_response(200, *updated);
}

}  // namespace qw::api
