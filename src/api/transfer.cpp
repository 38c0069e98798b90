/*
 * Moves whole workspaces in and out: two downloads, as JSON or as a zip, and one import. Both
 * downloads load the archive through the same helper, build their response and then put the
 * download headers on it. The import goes the other way, from parsed body to restored workspace,
 * in a single piece of database work. Each stage hands its failure straight to the caller, so a
 * later stage can rely on the earlier one's value.
 */
#include "api/transfer.h"

#include <string>
#include <utility>

#include "api/request_input.h"
#include "db/workspace_snapshot.h"
#include "error/pool_task.h"
#include "http/pieced_text.h"
#include "http/request_reading.h"
#include "transfer/archive_restore.h"
#include "transfer/export_zip.h"

namespace qw::api {

namespace {

using Archive = records::WorkspaceArchive;

// The archive of one workspace, read in one hold of the connection lock.
boost::asio::awaitable<Outcome<Archive>> load_export_archive(app::AppState& state, db::BlockingExecutor blocking,
                                                             std::string workspace_id) {
  // The id is moved into the closure because the work runs on after the calling expression has
  // ended, and a reference to the caller's string could dangle.
  auto body = [workspace_id = std::move(workspace_id)](db::Connection& c) -> WorkResult<Archive> {
    auto archive = db::load_workspace_archive(c, workspace_id);
    if (!archive) return failed<Archive>(archive.error());
    return std::move(*archive);
  };
  // The body is a named local, so it stays alive in the coroutine frame while the await is
  // pending.
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  co_return settle(std::move(result));
}

// The download headers, each a valid header value or the logged 500.
std::expected<void, error::ApiError> add_download_headers(http::Response& response, std::string content_type,
                                                          const std::string& filename) {
  // Both pairs must have the same type for this braced list to compile, which is why the content
  // type is taken as a std::string. For workspace id "ab" the JSON export's second value reads:
  // attachment; filename="quillweave-ab.json".
  for (auto [name, value] : {std::pair{"content-type", std::move(content_type)},
                             std::pair{"content-disposition", "attachment; filename=\"" + filename + "\""}}) {
    auto checked = error::header_value_or_internal_error(std::move(value));
    // A refusal on the second header leaves the first already set, so callers must drop the
    // response when this fails.
    if (!checked) return std::unexpected(std::move(checked.error()));
    response.headers.set(name, std::move(*checked));
  }
  return {};
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> export_workspace_json(app::AppState state, db::BlockingExecutor blocking,
                                                                  http::Request request) {
  auto archive = co_await load_export_archive(state, blocking, request.param("id").value);
  if (!archive) co_return std::unexpected(std::move(archive.error()));
  http::Response response = record_response(200, *archive);
  // The file name uses the id from the loaded record, not the route text.
  auto headers = add_download_headers(response, "application/json", "quillweave-" + archive->workspace.id + ".json");
  if (!headers) co_return std::unexpected(std::move(headers.error()));
  co_return response;
}

boost::asio::awaitable<http::HandlerResult> export_workspace_zip(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request) {
  auto archive = co_await load_export_archive(state, blocking, request.param("id").value);
  if (!archive) co_return std::unexpected(std::move(archive.error()));
  // The name has to be built before the archive is moved into the build closure below, since the
  // id would be gone afterwards.
  std::string filename = "quillweave-" + archive->workspace.id + ".zip";
  // The archive goes when the build ends, on its thread, not whenever the task's frame does: the
  // route hands freed memory back once the answer is made.
  auto build = [archive = std::move(*archive)]() mutable {
    // Moving into a local ties the archive's life to this call; left in the capture, it would live
    // as long as the closure does. The move is also why the lambda is mutable.
    const Archive held = std::move(archive);
    return transfer::build_export_zip(held);
  };
  auto zip = co_await error::run_pool_task(blocking, std::move(build));
  if (!zip) co_return std::unexpected(std::move(zip.error()));
  http::Response response = http::pieced_response(200, "application/zip", std::move(*zip));
  auto headers = add_download_headers(response, "application/zip", filename);
  // The finished zip is dropped with the response if a header is refused.
  if (!headers) co_return std::unexpected(std::move(headers.error()));
  co_return response;
}

boost::asio::awaitable<http::HandlerResult> import_workspace_archive(app::AppState state, db::BlockingExecutor blocking,
                                                                     http::Request request) {
  auto archive = http::read_json_body(request, records::parse_workspace_archive_body);
  if (!archive) co_return std::move(archive.error());
  // The archive is moved into the closure once and then passed by const access, so no second copy
  // of a possibly large import is made here.
  auto body = [archive = std::move(*archive)](db::Connection& c) -> WorkResult<records::Workspace> {
    return transfer::restore_workspace_archive(c, archive);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto restored = settle(std::move(result));
  if (!restored) co_return std::unexpected(std::move(restored.error()));
  co_return record_response(201, *restored);
}

}  // namespace qw::api
