#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "error/api_error.h"
#include "http/event_stream.h"
#include "records/run.h"

// The events that let a browser follow one run.
namespace qw::runs {

// One "progress" event of a state: id its sequence, data the compact JSON text of the state
// ("sequence", then the run's 16 keys in declaration order), the answer repaired as for output.
std::string live_state_event(records::LiveRunState state);

// The states of a run to follow: a live run's channel from its state at subscription until it
// closes after the final state; a run without entry gives its stored row once, as sequence 0.
// 404 "not_found" for an id neither live nor stored, 500 for a storage failure. Writes nothing.
boost::asio::awaitable<std::expected<std::unique_ptr<http::EventFeed>, error::ApiError>> open_run_events(
    app::AppState state, db::BlockingExecutor blocking, std::string run_id);

}  // namespace qw::runs
