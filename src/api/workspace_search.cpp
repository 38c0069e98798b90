/*
 * Searches the documents of one workspace and answers the best matches as a JSON array. The query
 * is parsed and a blank one answered first; the rest is one piece of database work that feeds the
 * documents to the ranking, asks it for the best and turns each into a result item.
 */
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
    // Without this lookup, an unknown workspace could not be told from one that has no documents.
    if (auto workspace = db::get_workspace(c, id); !workspace) return failed<json::Value>(workspace.error());
    // The ranking runs under the lock too, so it sees one consistent state of the workspace. It
    // keeps only ids and positions; the few documents answered are read again for their excerpts.
    research::SearchRanking ranking(query.q);
    // The callback reports success for each document, so the ranking itself never cuts the walk
    // short.
    auto walked = db::for_each_document(c, id, [&](const records::Document& document) {
      ranking.add(document);
      return std::expected<void, db::StorageError>();
    });
    if (!walked) return failed<json::Value>(walked.error());
    json::Array items;
    // The ranking's order becomes the order of the array. With no limit in the query at most 20
    // items come out; with limit=5, at most 5.
    for (const research::RankedDocument& ranked : ranking.best(query.limit.value_or(kDefaultLimit))) {
      auto document = db::get_document(c, ranked.document_id);
      if (!document) return failed<json::Value>(document.error());
      // The hit points at the document read in this round, so the item has to be built before the
      // round ends.
      items.push_back(research::search_result_item(research::SearchHit{ranked.fused_score, &*document}));
    }
    return json::Value(std::move(items));
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto answer = settle(std::move(result));
  if (!answer) co_return std::unexpected(answer.error());
  co_return http::json_response(200, *answer);
}

}  // namespace qw::api
