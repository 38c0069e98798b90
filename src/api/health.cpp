/*
 * Runs a trivial query and, when it succeeds, writes a small JSON answer by hand. A failed query
 * ends the call before the provider is looked at, so the answer can state "database":"ready" as
 * fixed text.
 */
#include "api/health.h"

#include <string>
#include <string_view>

#include "db/query.h"
#include "db/storage_api_error.h"
#include "json/writer.h"
#include "provider/api_key.h"

namespace qw::api {

boost::asio::awaitable<http::HandlerResult> get_health(app::AppState state,
                                                       db::BlockingExecutor blocking) {
  auto check = [](db::Connection& connection) -> std::expected<void, db::StorageError> {
    auto row = db::query_one_row(connection, "SELECT 1", {},
                                 [](const db::Row&) -> std::expected<bool, db::StorageError> { return true; });
    if (!row) return std::unexpected(row.error());
    return {};
  };
  auto checked = co_await db::run_database_work(*state.db, blocking, check);
  if (!checked) co_return std::unexpected(db::api_error_from_sqlite(checked.error()));

  const app::Provider& provider = state.config->provider;
  // A provider without api_key_environment counts as configured with no key lookup; otherwise a
  // key has to be found at this moment.
  bool configured = !provider.api_key_environment || provider::provider_api_key(provider).has_value();
  // Written as text: the members are fixed and already in key order, and the front-end asks often.
  constexpr std::string_view kHead = R"({"api_version":2,"database":"ready","default_model":)";
  std::string answer;
  answer.reserve(kHead.size() + provider.default_model.size() + 64);  // one allocation for a plain name
  answer += kHead;
  // The model name is the one free text in the answer, so it alone goes through the JSON quoting.
  json::append_quoted(answer, provider.default_model);
  answer += configured ? R"(,"provider_configured":true,"service":"quillweave"})"
                       : R"(,"provider_configured":false,"service":"quillweave"})";
  co_return http::json_text_response(200, std::move(answer));
}

}  // namespace qw::api
