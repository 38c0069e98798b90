#pragma once

#include <memory>

#include "app/config.h"
#include "app/run_task_list.h"
#include "app/shutdown_token.h"

namespace qw::convert {
class ConversionExecutor;
}
namespace qw::db {
class Database;
}
namespace qw::provider {
class HttpClient;
class ModelListCache;
}  // namespace qw::provider
namespace qw::runs {
class LiveRunRegistry;
}

namespace qw::app {

// The state every handler and the origin guard receive. Each member is a shared handle, so a copy
// is a handful of reference-count increments and every copy sees the same objects; each member
// carries its own synchronisation.
struct AppState {
  std::shared_ptr<const Config> config;
  std::shared_ptr<db::Database> db;
  std::shared_ptr<provider::HttpClient> http;
  std::shared_ptr<runs::LiveRunRegistry> runs;
  std::shared_ptr<provider::ModelListCache> models;
  std::shared_ptr<RunTaskList> run_tasks;
  ShutdownToken shutdown;
  std::shared_ptr<convert::ConversionExecutor> conversions;  // file conversions, apart from database work
};

inline AppState clone_app_state(const AppState& state) { return state; }

}  // namespace qw::app
