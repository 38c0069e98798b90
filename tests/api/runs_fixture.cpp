/*
 * Drives the application's run routes for the tests and scripts the model service behind them. The
 * helpers chain: a document's id goes into a context body, the context's id into a run, and the
 * run's id into an event stream or a read. Helpers that expect success record a failure and go on,
 * so a broken step shows its response body in the test log. JSON bodies are put together from raw
 * strings without escaping, so callers pass text that is already valid inside a JSON string.
 */
#include "runs_fixture.h"

#include "db/test_support.h"
#include "json/convert.h"

namespace qw::api::test {

void RunsFixture::configure(app::Config& config) {
  config.provider.base_url = service_.base_url();
  config.provider.default_model = "m";
  config.provider.allowed_models = {"m", "v"};
  config.provider.vision_models = {"v"};
  config.provider.max_output_tokens = 100;
  // Read when the application is configured, so a derived fixture has to change deadline_seconds_
  // before then, for instance in its constructor.
  config.provider.request_timeout_seconds = deadline_seconds_;
  config.provider.max_input_characters = 2000;
  config.prompts.emplace("canvas", "canvas prompt");
}

std::string RunsFixture::document(const std::string& ws, const std::string& title, const std::string& text) {
  return member(new_document(ws, R"({"title":")" + title + R"(","kind":"document","metadata":{},)"
                                     R"("content":{"blocks":[{"id":"b1","text":")" + text + R"("}]}})"),
                "id")
      .as_string();
}

json::Value RunsFixture::context(const std::string& ws, const std::string& body) {
  auto reply = call("POST", "/workspaces/" + ws + "/contexts", body);
  EXPECT_EQ(reply.status, 201) << reply.body;
  return body_of(reply);
}

std::string RunsFixture::context_id(const std::string& ws, const std::string& body) {
  return member(context(ws, body), "id").as_string();
}

qw::test::Reply RunsFixture::start(const std::string& ws, const std::string& body) {
  return call("POST", "/workspaces/" + ws + "/runs", body);
}

std::string RunsFixture::started(const std::string& ws, const std::string& context) {
  // Names neither model nor output length, so the run takes the configured default model "m".
  auto reply = start(ws, R"({"context_id":")" + context + "\"}");
  EXPECT_EQ(reply.status, 202) << reply.body;
  return member(body_of(reply), "id").as_string();
}

std::unique_ptr<qw::test::EventStreamReader> RunsFixture::follow(const std::string& run_id) {
  return std::make_unique<qw::test::EventStreamReader>(port(), "/api/runs/" + run_id + "/events");
}

json::Value RunsFixture::run(const std::string& run_id) {
  auto reply = call("GET", "/runs/" + run_id);
  EXPECT_EQ(reply.status, 200) << reply.body;
  return body_of(reply);
}

// Waits for the stream to end before reading, as the last event received is then the run's final
// state. Gives a null value if nothing arrived.
json::Value RunsFixture::final_run(const std::string& run_id) {
  auto events = follow(run_id);
  EXPECT_TRUE(events->wait_ended(std::chrono::seconds(20)));
  auto received = events->events();
  EXPECT_FALSE(received.empty());
  if (received.empty()) return json::Value();
  return member(event_state(received.back()), "run");
}

// Reads the database file directly and not through the API, so tests can compare what was stored
// with what was sent. A row comes back as its columns joined by "|".
std::vector<std::string> RunsFixture::rows(const std::string& sql) const {
  return db::testing::query_rows(dir_.file("db.sqlite"), sql);
}

// The text lands inside a JSON string unescaped: a backslash and an n in it reach the application
// as a newline.
std::string RunsFixture::chunk(std::string_view text) {
  return R"(data: {"choices":[{"delta":{"content":")" + std::string(text) + "\"}}]}\n\n";
}

qw::test::ScriptedAnswer RunsFixture::reply(const std::vector<std::string>& texts, std::chrono::milliseconds gap) {
  std::vector<std::string> pieces;
  for (const std::string& text : texts) pieces.push_back(chunk(text));
  auto answer = qw::test::ScriptedAnswer::event_stream(std::move(pieces), gap);
  // The gap also comes before the end marker, so 100 texts 10 ms apart take about a second.
  answer.then("data: [DONE]\n\n", gap);
  return answer;
}

json::Value event_state(const qw::test::ReceivedEvent& event) {
  auto value = json::value_from_json_text(event.data);
  EXPECT_TRUE(value.has_value()) << event.data;
  return value ? std::move(*value) : json::Value();
}

}  // namespace qw::api::test
