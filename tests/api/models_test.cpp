/*
 * Runs the /models route against a scripted model service to check filtering, caching and the
 * mapping of a bad answer. configure() points the provider at the fake service and allows one
 * model, and each test queues the answer the service gives.
 */
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "support/fake_model_service.h"

namespace qw::api::test {
namespace {

using qw::test::ScriptedAnswer;

class ModelsRoute : public ApiFixture {
 protected:
  void configure(app::Config& config) override {
    config.provider.base_url = service_.base_url() + "/";
    config.provider.default_model = "m-1";
    config.provider.allowed_models = {"m-1"};
    config.provider.models_cache_seconds = 60;
  }

  qw::test::FakeModelService service_;
};

TEST_F(ModelsRoute, AnswersTheAllowedModelsAndCachesThem) {
  // Only m-1 is allowed, so m-9 drops out. Its context_window becomes context_length, and the
  // missing name is filled with the id.
  service_.enqueue(ScriptedAnswer::json(200, R"({"data":[{"id":"m-1","context_window":1000},{"id":"m-9"}]})"));
  for (int i = 0; i < 2; ++i) {
    auto reply = call("GET", "/models");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.body, R"({"default_model":"m-1","models":[{"context_length":1000,"id":"m-1","name":"m-1"}]})");
  }
  // One answer served two calls, so the second came from the cache.
  EXPECT_EQ(service_.request_count(), 1u);
}

TEST_F(ModelsRoute, ServiceFailureIsAProviderError) {
  service_.enqueue(ScriptedAnswer::json(200, R"({"data":{}})"));
  auto reply = call("GET", "/models");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, error_body("provider_error", "模型服务未返回 data 数组"));
}

}  // namespace
}  // namespace qw::api::test
