#include "main/startup.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include "app/app_state.h"
#include "app/config.h"
#include "convert/conversion_executor.h"
#include "db/database.h"
#include "db/open_database.h"
#include "db/storage_api_error.h"
#include "error/api_error.h"
#include "http/server.h"
#include "main/allowed_origins.h"
#include "main/app.h"
#include "main/dotenv.h"
#include "main/shutdown_signal.h"
#include "provider/http_client.h"
#include "runs/live_run_registry.h"
#include "provider/model_list_cache.h"
#include "util/log.h"

namespace qw::main {
namespace {

using Outcome = std::expected<void, std::string>;

std::string configuration_path() {
  const char* configured = std::getenv("QW_CONFIG");
  return configured != nullptr ? std::string(configured) : std::string("config/server.toml");
}

void log_server_started(const std::string& address) {
  util::log_event(util::LogLevel::info, util::kAppTarget, "Quillweave 后端已启动", {{"address", address}});
}

void log_server_stopped() { util::log_event(util::LogLevel::info, util::kAppTarget, "Quillweave 后端已停止"); }

// Database work gets threads of its own, so a slow statement never stalls the I/O threads. SQLite
// serialises on the one connection anyway; the extra threads only keep waiting callers cheap.
constexpr std::size_t kBlockingThreads = 8;
// File conversions (PDF, office files) get a bounded pool of their own, so slow ones never take
// the threads database work needs.
constexpr std::size_t kConversionThreads = 4;

// Request bodies buffered at once: room for four of the largest ordinary bodies. A larger body
// (an archive) waits until it can be read alone.
http::Limits server_limits(const app::Config& config) {
  constexpr std::uint64_t kBodiesAtOnce = 4;
  http::Limits limits;
  limits.body_budget = config.max_request_bytes > UINT64_MAX / kBodiesAtOnce ? UINT64_MAX
                                                                              : config.max_request_bytes * kBodiesAtOnce;
  return limits;
}

}  // namespace

boost::asio::awaitable<Outcome> async_main() {
  if (auto loaded = load_dotenv(".env"); !loaded) co_return std::unexpected(loaded.error());

  auto config = app::load_config(configuration_path());
  if (!config) co_return std::unexpected(config.error());
  const std::string address = config->host + ":" + std::to_string(config->port);

  auto origins = parse_allowed_origins(config->allowed_origins);
  if (!origins) co_return std::unexpected(origins.error());
  http::StaticFiles static_files = prepare_static_files(config->frontend_directory);

  auto database = db::open_database(config->database);
  if (!database) co_return std::unexpected(error::api_error_debug_text(db::api_error_from_sqlite(database.error())));

  auto client = provider::HttpClient::create(std::chrono::seconds(config->provider.request_timeout_seconds));
  if (!client) co_return std::unexpected(client.error());

  auto blocking = std::make_shared<boost::asio::thread_pool>(kBlockingThreads);
  app::AppState state{
      std::make_shared<const app::Config>(std::move(*config)),
      std::make_shared<db::Database>(std::move(*database)),
      std::move(*client),
      std::make_shared<runs::LiveRunRegistry>(),
      std::make_shared<provider::ModelListCache>(),
      std::make_shared<app::RunTaskList>(),
      app::ShutdownToken{},
      std::make_shared<convert::ConversionExecutor>(kConversionThreads),
  };

  http::Handler application =
      build_app(app::clone_app_state(state), std::move(*origins), std::move(static_files), blocking->get_executor());

  auto executor = co_await boost::asio::this_coro::executor;
  auto& io = static_cast<boost::asio::io_context&>(executor.context());
  auto server = http::Server::bind(io, state.config->host, state.config->port);
  if (!server) co_return std::unexpected(server.error());
  ShutdownSignal stop_signal(executor, state.shutdown);
  log_server_started(address);

  co_await server->serve(std::move(application), stop_signal.wait(), server_limits(*state.config));

  auto drained = co_await state.run_tasks->drain();
  state.conversions->join();
  blocking->join();
  if (!drained) co_return std::unexpected(drained.error());
  log_server_stopped();
  co_return Outcome{};
}

}  // namespace qw::main
