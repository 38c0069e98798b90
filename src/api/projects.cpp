/*
 * Describes the import limits, and lists, creates, reads and pages through projects. The
 * capabilities come from constants and the config alone; the other handlers do their lookups in a
 * lambda under run_database_work, whose outcome settle reduces to a value or an error.
 * list_project_entries and entry_page work as a pair: the first asks for one row more than the
 * page holds, and the second drops that row and turns its presence into a cursor. Only
 * create_project writes, and it does so in a transaction.
 */
#include "api/projects.h"

#include <limits>
#include <string>
#include <utility>

#include "api/request_input.h"
#include "db/project_statements.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "http/request_reading.h"
#include "projects/project_path.h"
#include "records/workspace_input.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/uuid.h"

namespace qw::api {

namespace {

constexpr std::string_view kBlankProjectName = "请输入项目名称";
constexpr std::string_view kZeroPageSize = "每页数量需要大于零";
constexpr std::string_view kImportFormats[] = {
    "markdown", "note", "json", "jsonl", "yaml", "toml", "csv",  "tsv",  "source_code", "ipynb", "docx",       "xlsx",
    "xls",      "xlsm", "xlsb", "ods",   "pptx", "ppt",  "pptm", "ppsx", "pdf",         "image", "text", "attachment",
};

json::Value text_array(std::span<const std::string_view> texts) {
  json::Array values;
  for (std::string_view text : texts) values.push_back(json::Value(text));
  return json::Value(std::move(values));
}

// The page's rows, of which the one past `limit` only says that more follow.
json::Value entry_page(const records::Project& project, std::vector<records::ProjectEntry> rows,
                       std::uint64_t limit, std::string parent) {
  // Stays a default value when the rows fit the page, which marks the last page.
  json::Value next_cursor;
  if (rows.size() > limit) {
    rows.resize(limit);
    // Read after the resize, so the cursor is the last entry shown and not the extra row. With
    // limit 2 and rows a, b, c the page holds a and b and next_cursor is "b"; sent back as
    // `after`, it lets the next page start with c.
    next_cursor = json::Value(rows.back().path);
  }
  json::Array entries;
  for (const records::ProjectEntry& entry : rows) entries.push_back(records::project_entry_to_value(entry));
  return json::Value(json::Object{{"entries", json::Value(std::move(entries))},
                                  {"next_cursor", std::move(next_cursor)},
                                  {"parent", json::Value(std::move(parent))},
                                  {"project", records::project_to_value(project)}});
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> get_import_capabilities(app::AppState state) {
  const app::Config& config = *state.config;
  // The byte limits and the page size are read from the running config; list_project_entries falls
  // back on the same project_page_size when the query names no limit.
  json::Value capabilities(json::Object{
      {"batch_upload", json::Value(true)},
      {"formats", text_array(kImportFormats)},
      {"max_archive_bytes", json::Value(config.max_archive_bytes)},
      {"max_request_bytes", json::Value(config.max_request_bytes)},
      {"pdf_text", json::Value("builtin")},
      {"project_page_size", json::Value(config.project_page_size)},
      {"projects", json::Value(true)},
      {"relative_paths", json::Value(true)},
      {"text_encodings", text_array(std::initializer_list<std::string_view>{"utf-8", "utf-16-bom"})},
  });
  co_return http::json_response(200, capabilities);
}

boost::asio::awaitable<http::HandlerResult> list_workspace_projects(app::AppState state,
                                                                    db::BlockingExecutor blocking,
                                                                    http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<json::Value> {
    // Checked first, so that an unknown workspace gives an error and not an empty array.
    if (auto workspace = db::get_workspace(c, id); !workspace) return failed<json::Value>(workspace.error());
    auto summaries = db::list_project_summaries(c, id);
    if (!summaries) return failed<json::Value>(summaries.error());
    return json::Value(json::Array(std::move(*summaries)));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto listed = settle(std::move(result));
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  co_return http::json_response(200, *listed);
}

boost::asio::awaitable<http::HandlerResult> create_project(app::AppState state, db::BlockingExecutor blocking,
                                                           http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_name_input_body);
  if (!input) co_return std::move(input.error());
  // Trimmed before the check and before storing: "  Plan " is stored as "Plan", and a name of
  // spaces alone is refused without touching the database.
  std::string name(util::trim_white_space(input->name));
  if (name.empty()) co_return std::unexpected(error::api_error_invalid_input(kBlankProjectName));
  // Not mutable, so name and workspace_id are const in here and are copied into the project.
  auto body = [workspace_id = std::move(workspace_id),
               name = std::move(name)](db::Connection& c) -> WorkResult<records::Project> {
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<records::Project>(transaction.error());
    if (auto workspace = db::get_workspace(c, workspace_id); !workspace) {
      return failed<records::Project>(workspace.error());
    }
    records::Project project{util::new_id(), workspace_id, name, util::now_rfc3339(), ""};
    // The clock is read a second time, so updated_at can be slightly later than the time set
    // above.
    project.updated_at = util::now_rfc3339();
    if (auto inserted = db::insert_project(c, project); !inserted) return failed<records::Project>(inserted.error());
    // Inside the same transaction as the insert, so the new project and the touched workspace are
    // committed together or not at all.
    if (auto touched = db::touch_workspace(c, workspace_id); !touched) return failed<records::Project>(touched.error());
    if (auto committed = transaction->commit(); !committed) return failed<records::Project>(committed.error());
    return project;
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(std::move(created.error()));
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> read_project(app::AppState state, db::BlockingExecutor blocking,
                                                         http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Project> {
    auto project = db::get_project(c, id);
    if (!project) return failed<records::Project>(project.error());
    return std::move(*project);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto project = settle(std::move(result));
  if (!project) co_return std::unexpected(std::move(project.error()));
  co_return record_response(200, *project);
}

boost::asio::awaitable<http::HandlerResult> list_project_entries(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request) {
  std::string project_id = request.param("id").value;
  auto query = http::read_query(request, records::read_entry_page_query);
  if (!query) co_return std::move(query.error());
  std::string parent;
  // An empty parent is passed on as it is; only a non-empty one goes through normalisation, whose
  // error ends the request.
  if (!query->parent.empty()) {
    auto normalized = projects::normalize_project_path(query->parent);
    if (!normalized) co_return std::unexpected(std::move(normalized.error()));
    parent = std::move(*normalized);
  }
  std::uint64_t limit = query->limit.value_or(state.config->project_page_size);
  // Catches a zero from the query as well as one from the config, since the fallback has already
  // been applied.
  if (limit == 0) co_return std::unexpected(error::api_error_invalid_input(kZeroPageSize));
  // One row past the page tells whether more follow; the sum saturates.
  std::uint64_t row_limit = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;

  // Both numbers go in: row_limit for the query and limit for cutting the page. A limit of 50 asks
  // for 51 rows. At the largest uint64 value the two are equal, so entry_page finds no surplus
  // row.
  auto body = [project_id = std::move(project_id), parent = std::move(parent), after = std::move(query->after),
               limit, row_limit](db::Connection& c) -> WorkResult<json::Value> {
    // Serves twice: it fails for an unknown project, and its record becomes the page's "project"
    // member.
    auto project = db::get_project(c, project_id);
    if (!project) return failed<json::Value>(project.error());
    auto rows = db::list_project_entry_page(c, project_id, parent, after, row_limit);
    if (!rows) return failed<json::Value>(rows.error());
    return entry_page(*project, std::move(*rows), limit, parent);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto page = settle(std::move(result));
  if (!page) co_return std::unexpected(std::move(page.error()));
  co_return http::json_response(200, *page);
}

}  // namespace qw::api
