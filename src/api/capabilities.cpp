/*
 * Builds the JSON answer that tells a client which features it can use and which input limits
 * apply. Most entries are fixed numbers; the canvas proposal level, the two limits and the vision
 * models come from the configuration, read anew for each request without touching the database.
 */
#include "api/capabilities.h"

namespace qw::api {

namespace {

// An unset limit becomes null, so the key is still present; a limit of 0 is answered as 0, not as
// null.
json::Value optional_limit(const std::optional<std::uint64_t>& limit) {
  return limit ? json::Value(*limit) : json::Value(nullptr);
}

}  // namespace

json::Value capabilities_answer(const app::Config& config) {
  const app::Provider& provider = config.provider;
  json::Array vision;
  for (const std::string& model : provider.vision_models) vision.emplace_back(model);
  // canvas_proposals is 2 when a prompt is configured under "canvas" and 0 otherwise.
  json::Object answer{
      {"api_version", json::Value(2)},
      {"canvas_proposal_materialization", json::Value(1)},
      {"canvas_proposal_recovery", json::Value(1)},
      {"canvas_proposals", json::Value(config.prompts.contains("canvas") ? 2 : 0)},
      {"claim_research_plan", json::Value(1)},
      {"claim_reviews", json::Value(1)},
      {"context_freshness", json::Value(1)},
      {"frozen_inheritance", json::Value(true)},
      {"max_input_characters", optional_limit(provider.max_input_characters)},
      {"max_input_image_bytes", optional_limit(provider.max_input_image_bytes)},
      {"optional_canvas_actions", json::Value(1)},
      {"relation_endpoints", json::Value(1)},
      {"scene_context", json::Value(1)},
      {"vision_models", json::Value(std::move(vision))},
      {"visual_inputs", json::Value(1)},
  };
  return json::Value(std::move(answer));
}

boost::asio::awaitable<http::HandlerResult> get_capabilities(app::AppState state) {
  co_return http::json_response(200, capabilities_answer(*state.config));
}

}  // namespace qw::api
