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

std::expected<void, error::ApiError> check_name(const records::NameInput& input) {
  if (util::is_blank(input.name)) return std::unexpected(error::api_error_invalid_input("工作区名称不能为空"));
  return {};
}

std::expected<std::vector<records::Workspace>, db::StorageError> select_workspaces(db::Connection& c) {
  return db::query_all_rows(c, "SELECT id,name,created_at,updated_at FROM workspaces ORDER BY updated_at DESC,id", {},
                            db::read_workspace_row);
}

std::expected<std::int64_t, db::StorageError> update_workspace_name(db::Connection& c, std::string_view id,
                                                                    std::string_view name) {
  std::string now = util::now_rfc3339();
  return db::execute_statement(c, "UPDATE workspaces SET name=?,updated_at=? WHERE id=?", {name, now, id});
}

// The workspace's documents that no project entry names, plus those a canvas object of the
// workspace shows, by created_at then id.
std::expected<std::vector<records::Document>, db::StorageError> list_documents_outside_projects(
    db::Connection& c, std::string_view workspace_id) {
  return db::query_all_rows(
      c,
      "SELECT d.id,d.workspace_id,d.title,d.kind,d.current_version,d.metadata,v.content,d.created_at,d.updated_at "
      "FROM documents d JOIN document_versions v ON v.document_id=d.id AND v.version=d.current_version "
      " WHERE d.workspace_id=?1 AND (NOT EXISTS (SELECT 1 FROM project_entries e WHERE e.document_id=d.id) OR d.id IN "
      "(SELECT json_extract(o.value,'$.document_id') FROM canvases c,json_each(c.objects) o WHERE c.workspace_id=?1)) "
      "ORDER BY d.created_at,d.id",
      {workspace_id}, db::read_document_row);
}

template <class T, class Convert>
json::Value array_of(const std::vector<T>& items, Convert convert) {
  json::Array values;
  for (const T& item : items) values.push_back(convert(item));
  return json::Value(std::move(values));
}

// The detail object: its keys, and those of every record in it, come out sorted.
WorkResult<json::Value> load_workspace_detail(db::Connection& c, const std::string& id, bool project_documents) {
  auto documents = project_documents ? db::list_documents(c, id) : list_documents_outside_projects(c, id);
  if (!documents) return failed<json::Value>(documents.error());
  auto workspace = db::get_workspace(c, id);
  if (!workspace) return failed<json::Value>(workspace.error());
  auto canvases = db::list_canvases(c, id);
  if (!canvases) return failed<json::Value>(canvases.error());
  auto relations = db::list_relations(c, id);
  if (!relations) return failed<json::Value>(relations.error());
  auto anchors = db::list_anchors(c, id);
  if (!anchors) return failed<json::Value>(anchors.error());
  auto projects = db::list_projects(c, id);
  if (!projects) return failed<json::Value>(projects.error());
  json::Object detail{
      {"anchors", array_of(*anchors, records::anchor_to_value)},
      {"canvases", array_of(*canvases, records::canvas_to_value)},
      {"documents", array_of(*documents, records::serialize_document)},
      {"projects", array_of(*projects, [](const records::Project& p) { return json::to_json_value(p); })},
      {"relations", array_of(*relations, records::relation_to_value)},
      {"workspace", records::serialize_workspace(*workspace)},
  };
  return json::Value(std::move(detail));
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> get_workspace_detail(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request) {
  std::string id = request.param("id").value;
  auto query = http::read_query(request, records::read_workspace_query);
  if (!query) co_return std::move(query.error());
  auto body = [id = std::move(id), project_documents = query->project_documents.value_or(true)](
                  db::Connection& c) { return load_workspace_detail(c, id, project_documents); };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto detail = settle(std::move(result));
  if (!detail) co_return std::unexpected(detail.error());
  co_return http::json_response(200, *detail);
}

boost::asio::awaitable<http::HandlerResult> list_workspaces(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request) {
  auto body = [](db::Connection& c) -> WorkResult<std::vector<records::Workspace>> {
    auto workspaces = select_workspaces(c);
    if (!workspaces) return failed<std::vector<records::Workspace>>(workspaces.error());
    return std::move(*workspaces);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto listed = settle(std::move(result));
  if (!listed) co_return std::unexpected(listed.error());
  co_return record_response(200, *listed);
}

boost::asio::awaitable<http::HandlerResult> create_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request) {
  auto input = http::read_json_body(request, records::parse_name_input_body);
  if (!input) co_return std::move(input.error());
  if (auto checked = check_name(*input); !checked) co_return std::unexpected(checked.error());
  auto body = [name = std::move(input->name)](db::Connection& c) -> WorkResult<records::Workspace> {
    std::string now = util::now_rfc3339();
    records::Workspace workspace{util::new_id(), name, now, now};
    if (auto inserted = db::insert_workspace(c, workspace); !inserted) {
      return failed<records::Workspace>(inserted.error());
    }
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
    if (auto existing = db::get_workspace(c, id); !existing) return failed<records::Workspace>(existing.error());
    if (auto renamed = update_workspace_name(c, id, name); !renamed) {
      return failed<records::Workspace>(renamed.error());
    }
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
