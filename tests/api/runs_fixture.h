#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "support/event_stream_reader.h"
#include "support/fake_model_service.h"

namespace qw::api::test {

// The application with its model service played by a fake one on loopback: models "m" (text) and
// "v" (vision), at most 100 output tokens, a deadline of `deadline_seconds_`.
class RunsFixture : public ApiFixture {
 protected:
  void configure(app::Config& config) override;

  // A document of one block "b1" holding `text`; gives its id.
  std::string document(const std::string& ws, const std::string& title, const std::string& text);
  // A context from a ContextInput body; gives the stored context.
  json::Value context(const std::string& ws, const std::string& body);
  std::string context_id(const std::string& ws, const std::string& body);
  // POST /workspaces/{ws}/runs.
  qw::test::Reply start(const std::string& ws, const std::string& body);
  // Starts a run on the context with the defaults; gives the run's id.
  std::string started(const std::string& ws, const std::string& context);
  std::unique_ptr<qw::test::EventStreamReader> follow(const std::string& run_id);
  json::Value run(const std::string& run_id);
  // Follows the run to the end of its event stream and gives the run of its last event.
  json::Value final_run(const std::string& run_id);
  std::vector<std::string> rows(const std::string& sql) const;

  // One chat-completions stream event adding `text`.
  static std::string chunk(std::string_view text);
  // A whole reply: every text as one chunk `gap` apart, then the end marker.
  static qw::test::ScriptedAnswer reply(const std::vector<std::string>& texts, std::chrono::milliseconds gap = {});

  qw::test::FakeModelService service_;
  std::uint64_t deadline_seconds_ = 10;
};

// The state of a progress event's data.
json::Value event_state(const qw::test::ReceivedEvent& event);

}  // namespace qw::api::test
