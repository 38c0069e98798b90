/*
 * Turns the states of one run into server-sent events. open_run_events wraps a receiver in a
 * RunEventFeed, taken from the registry for a live run or from a short-lived channel for a stored
 * one, and the feed formats each state through live_state_event.
 */
#include "runs/run_events.h"

#include <utility>

#include "json/convert.h"
#include "provider/live_state.h"
#include "runs/current_run.h"
#include "runs/live_run_registry.h"
#include "runs/run_rows.h"

namespace qw::runs {
namespace {

constexpr std::string_view kProgressEvent = "progress";

class RunEventFeed : public http::EventFeed {
 public:
  explicit RunEventFeed(provider::LiveStateReceiver receiver) : receiver_(std::move(receiver)) {}

  // Formats the state that is current at the time of the call, so repair and JSON conversion are
  // done per event.
  std::string current_event() override { return live_state_event(receiver_.current()); }
  boost::asio::awaitable<bool> changed() override { return receiver_.changed(); }

 private:
  provider::LiveStateReceiver receiver_;
};

}  // namespace

std::string live_state_event(records::LiveRunState state) {
  // `state` is a by-value copy, so the repair does not reach the channel.
  state.run = repaired_for_output(std::move(state.run));
  return http::format_sse_event(kProgressEvent, std::to_string(state.sequence), json::to_json_text(state));
}

boost::asio::awaitable<std::expected<std::unique_ptr<http::EventFeed>, error::ApiError>> open_run_events(
    app::AppState state, db::BlockingExecutor blocking, std::string run_id) {
  if (auto receiver = state.runs->subscribe(run_id)) {
    co_return std::make_unique<RunEventFeed>(std::move(*receiver));
  }
  auto stored = co_await get_run_blocking(std::move(state), blocking, std::move(run_id));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // A channel of its own, closed from the start: one state, then the end.
  provider::LiveStateSender ended(std::move(*stored));
  // The only sender is destroyed on return, and that is what closes the channel.
  co_return std::make_unique<RunEventFeed>(ended.subscribe());
}

}  // namespace qw::runs
