/*
 * Creates contexts, reads them back and reports on their freshness. Creation settles the prompt
 * from the configuration first, then builds and inserts the context in one transaction and answers
 * what was built. The two reads start from the stored context: one answers it as it is, the other
 * passes it on to compute_context_freshness. Errors from the database work reach the response
 * through settle.
 */
#include "api/contexts.h"

#include <string>
#include <utility>

#include "api/request_input.h"
#include "context/build_context.h"
#include "context/freshness.h"
#include "db/column_encoding.h"
#include "db/context_statements.h"
#include "db/transaction.h"
#include "http/request_reading.h"
#include "records/context.h"

namespace qw::api {

namespace {

constexpr std::string_view kPromptMissingCause = "提示词配置缺失";

// Turns the mode into its text and uses that as the key into the configured prompts, so a prompt
// has to be configured under exactly that text. It can fail in two ways: the mode has no text, or
// no prompt has that key.
Outcome<std::string> mode_prompt(const app::Config& config, records::ContextMode mode) {
  auto key = db::context_mode_text(mode);
  if (!key) return std::unexpected(db::api_error_from_sqlite(key.error()));
  auto prompt = config.prompts.find(*key);
  if (prompt == config.prompts.end()) return std::unexpected(error::api_error_internal_with_text(kPromptMissingCause));
  return prompt->second;
}

}  // namespace

boost::asio::awaitable<http::HandlerResult> create_context_handler(app::AppState state, db::BlockingExecutor blocking,
                                                                   http::Request request) {
  std::string workspace_id = request.param("id").value;
  auto input = http::read_json_body(request, records::parse_context_input_body);
  if (!input) co_return std::move(input.error());
  // This reads input->mode, so it must come before the lambda below takes the input over.
  auto prompt = mode_prompt(*state.config, input->mode);
  if (!prompt) co_return std::unexpected(prompt.error());
  // The lambda owns its own copy of the prompt text and moves it into the build, which is why it
  // is mutable and fit for one run only.
  auto body = [workspace_id = std::move(workspace_id), input = std::move(*input),
               prompt = std::move(*prompt)](db::Connection& c) mutable -> WorkResult<records::Context> {
    // Begun before the build, so that what build_context reads and the insert that follows belong
    // to the same transaction.
    auto transaction = db::Transaction::begin(c);
    if (!transaction) return failed<records::Context>(transaction.error());
    auto context = context::build_context(c, workspace_id, input, std::move(prompt), {}, std::nullopt);
    if (!context) return failed<records::Context>(context.error());
    if (auto inserted = db::insert_context(c, *context); !inserted) return failed<records::Context>(inserted.error());
    // The context is returned only after the commit succeeds, so a 201 is not sent for a context
    // whose commit failed.
    if (auto committed = transaction->commit(); !committed) return failed<records::Context>(committed.error());
    return std::move(*context);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto created = settle(std::move(result));
  if (!created) co_return std::unexpected(created.error());
  co_return record_response(201, *created);
}

boost::asio::awaitable<http::HandlerResult> get_context_handler(app::AppState state, db::BlockingExecutor blocking,
                                                                http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Context> {
    auto context = db::get_context(c, id);
    if (!context) return failed<records::Context>(context.error());
    return std::move(*context);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto context = settle(std::move(result));
  if (!context) co_return std::unexpected(context.error());
  co_return record_response(200, *context);
}

boost::asio::awaitable<http::HandlerResult> get_context_freshness_handler(app::AppState state,
                                                                          db::BlockingExecutor blocking,
                                                                          http::Request request) {
  // The work gives a ready JSON value rather than a record, hence json_response at the end instead
  // of record_response.
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<json::Value> {
    auto context = db::get_context(c, id);
    if (!context) return failed<json::Value>(context.error());
    // The report is computed from the loaded context on the same connection. A stale context is a
    // normal result here; only a failure to compute the report becomes an error.
    auto report = context::compute_context_freshness(c, *context);
    if (!report) return failed<json::Value>(report.error());
    return std::move(*report);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto report = settle(std::move(result));
  if (!report) co_return std::unexpected(report.error());
  co_return http::json_response(200, *report);
}

}  // namespace qw::api
