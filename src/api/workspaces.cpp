/*
 * Lists, creates, shows and renames workspaces. Each handler parses its input first, then runs one
 * closure on the database connection and turns the settled outcome into a response. Large answers
 * are written as text while rows are read: the list goes into a record array, the detail into
 * pieced text that the response takes over. Creating and renaming share the name check, which runs
 * before the database is touched.
 */
#include "api/workspaces.h"

#include <string>

#include "api/request_input.h"
#include "db/anchor_statements.h"
#include "db/canvas_statements.h"
#include "db/document_statements.h"
#include "db/project_statements.h"
#include "db/query.h"
#include "db/relation_statements.h"
#include "db/workspace_statements.h"
#include "http/pieced_text.h"
#include "http/request_reading.h"
#include "json/convert.h"
#include "records/research.h"
#include "records/scene_canvas.h"
#include "records/workspace_input.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/uuid.h"

namespace qw::api {

namespace {

// This tests the name without changing it, so surrounding spaces in an accepted name reach the
// database.
std::expected<void, error::ApiError> check_name(const records::NameInput& input) {
  if (util::is_blank(input.name)) return std::unexpected(error::api_error_invalid_input("工作区名称不能为空"));
  return {};
}

// Every workspace, newest first, written into the answer one by one. The order is taken from the
// ids alone and each row read after it: sorting the full rows would make SQLite copy every name
// through its sorter (and its temporary files) before the first row comes out.
std::expected<RecordArray, db::StorageError> select_workspaces(db::Connection& c) {
  // The id breaks ties, so workspaces updated at the same moment keep a stable order between
  // calls.
  auto ids = db::query_all_rows(c, "SELECT id FROM workspaces ORDER BY updated_at DESC,id", {},
                                [](const db::Row& row) { return row.text(0); });
  if (!ids) return std::unexpected(std::move(ids.error()));
  RecordArray answer;
  for (const std::string& id : *ids) {
    // The rows are read in the order of the id list. A row that fails to load fails the whole
    // list, so no partial answer is sent.
    auto workspace = db::get_workspace(c, id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    answer.add(*workspace);
  }
  return answer;
}

// Stamps updated_at together with the name, which moves a renamed workspace towards the front of
// the list. The result is the statement's count, not the row, so callers must read the workspace
// again to see the new values.
std::expected<std::int64_t, db::StorageError> update_workspace_name(db::Connection& c, std::string_view id,
                                                                    std::string_view name) {
  std::string now = util::now_rfc3339();
  return db::execute_statement(c, "UPDATE workspaces SET name=?,updated_at=? WHERE id=?", {name, now, id});
}

// The workspace's documents that no project entry names, plus those a canvas object of the
// workspace shows, by created_at then id, handed to `visit` one by one.
std::expected<void, db::StorageError> for_each_document_outside_projects(db::Connection& c,
                                                                         std::string_view workspace_id,
                                                                         const db::DocumentVisit& visit) {
  // With d1 in a project and d2 in none, d2 is visited, and d1 only if a canvas object names it.
  // Being an IN test and not a join, the canvas part yields a document once even when several
  // objects show it. An object without document_id gives NULL, which matches no id and just adds
  // nothing. Both uses of ?1 take the single bound workspace id.
  return db::for_each_joined_document(
      c,
      "SELECT d.id,d.workspace_id,d.title,d.kind,d.current_version,d.metadata,v.content,d.created_at,d.updated_at "
      "FROM documents d JOIN document_versions v ON v.document_id=d.id AND v.version=d.current_version "
      " WHERE d.workspace_id=?1 AND (NOT EXISTS (SELECT 1 FROM project_entries e WHERE e.document_id=d.id) OR d.id IN "
      "(SELECT json_extract(o.value,'$.document_id') FROM canvases c,json_each(c.objects) o WHERE c.workspace_id=?1)) "
      "ORDER BY d.created_at,d.id",
      {workspace_id}, visit);
}

// Builds the complete array as a JSON value before turning it into text, which suits the shorter
// lists of the detail. An empty vector gives "[]".
template <class T, class Convert>
std::string array_text(const std::vector<T>& items, Convert convert) {
  json::Array values;
  for (const T& item : items) values.push_back(convert(item));
  return json::to_json_text(json::Value(std::move(values)));
}

// The detail object, written as the JSON value it is would be (its keys, and those of every record
// in it, sorted) but piece by piece: the documents, which make most of it, go into the text one by
// one as they are read and are never held as records or values all at once.
WorkResult<util::PiecedText> load_workspace_detail(db::Connection& c, const std::string& id, bool project_documents) {
  // The documents get a text of their own because they are read before the anchors and canvases
  // that precede them in the finished object.
  util::PiecedText documents;
  documents.append("[");
  bool first = true;
  // The comma goes before each document except the first, so A and B give "[A,B]", one gives "[A]"
  // and none gives "[]", with no trailing comma to take back.
  auto add_document = [&](const records::Document& document) -> std::expected<void, db::StorageError> {
    if (!first) documents.append(",");
    first = false;
    documents.append(json::to_json_text(records::serialize_document(document)));
    return {};
  };
  // Both walks feed the same callback, so the flag changes which documents appear and in what
  // order, not how they are written.
  auto walked = project_documents ? db::for_each_document_in_order(c, id, add_document)
                                  : for_each_document_outside_projects(c, id, add_document);
  if (!walked) return failed<util::PiecedText>(walked.error());
  documents.append("]");
  // An unknown id is turned into an error here at the latest, and the document text gathered so
  // far is dropped. All reads come before the detail is begun, so a failed one leaves no
  // half-written object.
  auto workspace = db::get_workspace(c, id);
  if (!workspace) return failed<util::PiecedText>(workspace.error());
  auto canvases = db::list_canvases(c, id);
  if (!canvases) return failed<util::PiecedText>(canvases.error());
  auto relations = db::list_relations(c, id);
  if (!relations) return failed<util::PiecedText>(relations.error());
  auto anchors = db::list_anchors(c, id);
  if (!anchors) return failed<util::PiecedText>(anchors.error());
  auto projects = db::list_projects(c, id);
  if (!projects) return failed<util::PiecedText>(projects.error());
  util::PiecedText detail;
  // The keys are written by hand in sorted order, each literal after the first bringing its own
  // leading comma. A new key has to go in at its alphabetical place, or the output no longer
  // matches a JSON value with sorted keys.
  detail.append(R"({"anchors":)");
  detail.append(array_text(*anchors, records::anchor_to_value));
  detail.append(R"(,"canvases":)");
  detail.append(array_text(*canvases, records::canvas_to_value));
  detail.append(R"(,"documents":)");
  // The pieces are handed over by move, so the document text must not be used after this.
  detail.append(std::move(documents));
  detail.append(R"(,"projects":)");
  detail.append(array_text(*projects, [](const records::Project& p) { return json::to_json_value(p); }));
  detail.append(R"(,"relations":)");
  detail.append(array_text(*relations, records::relation_to_value));
  detail.append(R"(,"workspace":)");
  detail.append(json::to_json_text(records::serialize_workspace(*workspace)));
  detail.append("}");
  return detail;
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> get_workspace_detail(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request) {
  std::string id = request.param("id").value;
  auto query = http::read_query(request, records::read_workspace_query);
  if (!query) co_return std::move(query.error());
  // Leaving out project_documents counts as true, so the default answer includes the documents of
  // projects. The flag is copied into the closure, which therefore does not depend on the parsed
  // query.
  auto body = [id = std::move(id), project_documents = query->project_documents.value_or(true)](
                  db::Connection& c) { return load_workspace_detail(c, id, project_documents); };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto detail = settle(std::move(result));
  if (!detail) co_return std::unexpected(detail.error());
  // The pieced text is moved into the response, which spares joining it into one string here.
  co_return http::pieced_response(200, "application/json", std::move(*detail));
}

boost::asio::awaitable<http::HandlerResult> list_workspaces(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request) {
  auto body = [](db::Connection& c) -> WorkResult<RecordArray> {
    auto workspaces = select_workspaces(c);
    if (!workspaces) return failed<RecordArray>(workspaces.error());
    return std::move(*workspaces);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto listed = settle(std::move(result));
  if (!listed) co_return std::unexpected(listed.error());
  // into_response is called on a moved array, so the list is used up by making the answer.
  co_return std::move(*listed).into_response(200);
}

boost::asio::awaitable<http::HandlerResult> create_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request) {
  auto input = http::read_json_body(request, records::parse_name_input_body);
  if (!input) co_return std::move(input.error());
  // A blank name ends the request here, before any database work is queued.
  if (auto checked = check_name(*input); !checked) co_return std::unexpected(checked.error());
  auto body = [name = std::move(input->name)](db::Connection& c) -> WorkResult<records::Workspace> {
    // One reading of the clock serves both time fields, so a new workspace starts with equal
    // created and updated times; two readings could differ.
    std::string now = util::now_rfc3339();
    records::Workspace workspace{util::new_id(), name, now, now};
    if (auto inserted = db::insert_workspace(c, workspace); !inserted) {
      return failed<records::Workspace>(inserted.error());
    }
    // The record is answered as it was built, without a second read, since the insert was given
    // these same values.
    return workspace;
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> rename_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request) {
  std::string id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_name_input_body);
  if (!input) co_return std::move(input.error());
  if (auto checked = check_name(*input); !checked) co_return std::unexpected(checked.error());
  auto body = [id = std::move(id), name = std::move(input->name)](db::Connection& c) -> WorkResult<records::Workspace> {
    // An UPDATE that matches no row still succeeds in SQLite, so the lookup has to come first for
    // an unknown id to be reported as missing.
    if (auto existing = db::get_workspace(c, id); !existing) return failed<records::Workspace>(existing.error());
    if (auto renamed = update_workspace_name(c, id, name); !renamed) {
      return failed<records::Workspace>(renamed.error());
    }
    // The row is read again because the update sets its own time; the copy from the first lookup
    // would show the old name and updated_at.
    auto workspace = db::get_workspace(c, id);
    if (!workspace) return failed<records::Workspace>(workspace.error());
    return std::move(*workspace);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto renamed = settle(std::move(result));
  if (!renamed) co_return std::unexpected(renamed.error());
  co_return record_response(200, *renamed);
}

}  // namespace qw::api
