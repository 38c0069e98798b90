/*
 * Builds a complete running server for a benchmark and takes it down again. The constructor opens
 * the database, fills the application state, registers the API routes and only then starts serving
 * the assembled app. call() sends one HTTP/1 request over the loopback port and returns the reply,
 * while state() gives direct access to the state the routes were built from.
 */
#pragma once

#include <stdlib.h>

#include <boost/asio/thread_pool.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "convert/conversion_executor.h"
#include "db/database.h"
#include "db/open_database.h"
#include "main/api_routes.h"
#include "main/app.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace qw::bench {

// The application on a database file of its own in a fresh folder, served on loopback.
class BenchServer {
 public:
  BenchServer() {
    // mkdtemp replaces the XXXXXX in place, so after the call `pattern` holds the real folder
    // name.
    std::string pattern = (std::filesystem::temp_directory_path() / "qw-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    auto opened = db::open_database(dir_ + "/bench.sqlite");
    if (!opened) std::abort();
    app::Config config;
    config.host = "127.0.0.1";
    config.database = dir_ + "/bench.sqlite";
    config.frontend_directory = dir_ + "/front";
    config.max_request_bytes = 16 << 20;
    state_.config = std::make_shared<const app::Config>(std::move(config));
    state_.db = std::make_shared<db::Database>(std::move(*opened));
    state_.run_tasks = std::make_shared<app::RunTaskList>();
    state_.conversions = std::make_shared<convert::ConversionExecutor>(2);
    main::ApiRoutes routes(state_);
    routes.set_body_limit(state_.config->max_request_bytes);
    main::register_api_routes(routes, pool_.get_executor());
    server_ = std::make_unique<test::TestServer>(
        main::assemble_app(state_, *main::parse_allowed_origins({}),
                           main::prepare_static_files(state_.config->frontend_directory),
                           std::move(routes).take_router()),
        4);
  }
  // The server goes first so that no new request can reach the conversions or the pool while they
  // are joined; the folder is removed last.
  ~BenchServer() {
    server_.reset();
    state_.conversions->join();
    pool_.join();
    std::filesystem::remove_all(dir_);
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  test::Reply call(std::string method, std::string target, std::string body = "",
                   std::string content_type = "application/json") {
    // `target` is given without the /api prefix: "/workspaces" is sent as "/api/workspaces".
    test::Call c{std::move(method), "/api" + target, {}, std::move(body)};
    // Tests c.body because `body` has already been moved from.
    if (!c.body.empty()) c.headers.push_back("Content-Type: " + content_type);
    return test::fetch(server_->port(), test::Protocol::http1, c);
  }

  const app::AppState& state() const { return state_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  app::AppState state_;
  boost::asio::thread_pool pool_{2};
  std::unique_ptr<test::TestServer> server_;
};

}  // namespace qw::bench
