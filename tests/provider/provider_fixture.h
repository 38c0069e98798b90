#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "provider/http_client.h"
#include "provider/model_list_cache.h"
#include "support/fake_model_service.h"

namespace qw::provider::test {

// An application state whose model service is a fake one on loopback, with the key in an
// environment variable of the test's own.
class ProviderFixture : public ::testing::Test {
 protected:
  static constexpr const char* kKeyVariable = "QW_PROVIDER_TEST_KEY";

  void SetUp() override {
    ::unsetenv(kKeyVariable);
    provider_.base_url = service_.base_url();
    provider_.default_model = "m-default";
    provider_.allowed_models = {"m-1", "m-2"};
    provider_.models_cache_seconds = 60;
  }
  void TearDown() override { ::unsetenv(kKeyVariable); }

  void set_key(const std::string& key) {
    provider_.api_key_environment = kKeyVariable;
    ::setenv(kKeyVariable, key.c_str(), 1);
  }

  // The state as configured so far; the deadline bounds every request.
  app::AppState state(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto config = std::make_shared<app::Config>();
    config->provider = provider_;
    app::AppState s;
    s.config = std::move(config);
    auto client = HttpClient::create_with_deadline(deadline);
    EXPECT_TRUE(client.has_value());
    s.http = *client;
    s.models = models_;
    return s;
  }

  qw::test::FakeModelService service_;
  app::Provider provider_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::shared_ptr<ModelListCache> models_ = std::make_shared<ModelListCache>([this] { return now_; });
};

}  // namespace qw::provider::test
