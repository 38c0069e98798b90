#include "api/workspaces.h"

#include <string>

#include "api/request_input.h"
#include "db/query.h"
#include "db/workspace_statements.h"
#include "records/workspace_input.h"
#include "research/unicode_text.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::api {

namespace {

std::expected<void, error::ApiError> check_name(const records::NameInput& input) {
  if (research::is_blank(input.name)) return std::unexpected(error::api_error_invalid_input("工作区名称不能为空"));
  return {};
}

std::expected<std::vector<records::Workspace>, db::StorageError> select_workspaces(db::Connection& c) {
  return db::query_all_rows(c, "SELECT id,name,created_at,updated_at FROM workspaces ORDER BY updated_at DESC,id", {},
                            db::read_workspace_row);
}

std::expected<std::int64_t, db::StorageError> insert_workspace(db::Connection& c, const records::Workspace& w) {
  return db::execute_statement(c, "INSERT INTO workspaces VALUES (?,?,?,?)", {w.id, w.name, w.created_at, w.updated_at});
}

std::expected<std::int64_t, db::StorageError> update_workspace_name(db::Connection& c, std::string_view id,
                                                                    std::string_view name) {
  std::string now = util::now_rfc3339();
  return db::execute_statement(c, "UPDATE workspaces SET name=?,updated_at=? WHERE id=?", {name, now, id});
}

}  // namespace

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
  auto input = read_body(request, records::parse_name_input_body);
  if (!input) co_return refusal_response(input.error());
  if (auto checked = check_name(*input); !checked) co_return std::unexpected(checked.error());
  auto body = [name = std::move(input->name)](db::Connection& c) -> WorkResult<records::Workspace> {
    std::string now = util::now_rfc3339();
    records::Workspace workspace{util::new_id(), name, now, now};
    if (auto inserted = insert_workspace(c, workspace); !inserted) {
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
  auto input = read_body(request, records::parse_name_input_body);
  if (!input) co_return refusal_response(input.error());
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
