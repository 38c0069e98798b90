#include "api/workspace_search.h"

#include <string>

#include "api/request_input.h"
#include "db/document_statements.h"
#include "db/workspace_statements.h"
#include "http/request_reading.h"
#include "records/workspace_input.h"
#include "research/workspace_search.h"
#include "util/unicode_text.h"

namespace qw::api {

namespace {

constexpr std::uint64_t kDefaultLimit = 20;

}  // namespace

boost::asio::awaitable<http::HandlerResult> search_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request) {
  std::string id = request.param("id").value;
  auto query = http::read_query(request, records::read_search_query);
  if (!query) co_return std::move(query.error());
  if (util::is_blank(query->q)) co_return http::json_response(200, json::Value(json::Array{}));
  auto body = [id = std::move(id), query = std::move(*query)](db::Connection& c) -> WorkResult<json::Value> {
    if (auto workspace = db::get_workspace(c, id); !workspace) return failed<json::Value>(workspace.error());
    auto documents = db::list_documents(c, id);
    if (!documents) return failed<json::Value>(documents.error());
    // The ranking runs under the lock too, so it sees one consistent state of the workspace.
    json::Array items;
    for (const research::SearchHit& hit :
         research::search_documents(*documents, query.q, query.limit.value_or(kDefaultLimit))) {
      items.push_back(research::search_result_item(hit));
    }
    return json::Value(std::move(items));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto answer = settle(std::move(result));
  if (!answer) co_return std::unexpected(answer.error());
  co_return http::json_response(200, *answer);
}

}  // namespace qw::api
