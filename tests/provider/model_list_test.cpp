/*
 * Checks how a service's model listing becomes the reply that holds the default model and the
 * allowed models. model_entry is tried alone on single elements, while the ModelList tests run
 * list_models to its end against a scripted service and compare compact JSON or the error text.
 * list() builds a new state from provider_ on each call, so settings, key and queued answers must
 * be in place before it. The cache and the clock now_ belong to the fixture and outlast a single
 * call, which is how a second list() can be answered without a request.
 */
#include "provider/model_list.h"

#include <gtest/gtest.h>

#include "json/convert.h"
#include "json/writer.h"
#include "provider_fixture.h"
#include "run_coroutine.h"

namespace qw::provider {
namespace {

using namespace std::chrono_literals;
using qw::provider::test::run_coroutine;
using qw::test::ScriptedAnswer;

// A text that does not parse fails the test but still yields a default Value, so an empty result
// is not dereferenced.
json::Value parse(std::string_view text) {
  auto value = json::value_from_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

TEST(ModelEntry, Cases) {
  struct Case {
    std::string_view element, want;  // want "" for none
  };
  // The wanted texts have their keys sorted. An explicit null context_length is kept and hides
  // context_window 8192, while an absent one takes 8192. A name that is absent, null or not a
  // string gives way to the id. "M-1" yields no entry because ids are matched with their case.
  const Case kCases[] = {
      {R"({"id":"m-1","name":"One","context_length":4096})", R"({"context_length":4096,"id":"m-1","name":"One"})"},
      {R"({"id":"m-1","name":null,"context_length":null,"context_window":8192})", R"({"context_length":null,"id":"m-1","name":"m-1"})"},
      {R"({"id":"m-1","name":5,"context_window":8192})", R"({"context_length":8192,"id":"m-1","name":"m-1"})"},
      {R"({"id":"m-1"})", R"({"context_length":null,"id":"m-1","name":"m-1"})"},
      {R"({"id":"m-1","context_length":"big"})", R"({"context_length":"big","id":"m-1","name":"m-1"})"},
      {R"({"id":"M-1"})", ""},
      {R"({"id":1})", ""},
      {R"({"name":"m-1"})", ""},
      {R"("m-1")", ""},
  };
  const std::vector<std::string> allowed = {"m-1", "m-2"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.element);
    auto entry = model_entry(parse(c.element), allowed);
    EXPECT_EQ(entry ? json::to_json_text(*entry) : "", c.want);
  }
}

class ModelList : public qw::provider::test::ProviderFixture {
 protected:
  // The answer's body, or the error as "status message".
  std::string list() {
    auto reply = run_coroutine(list_models(state()));
    if (!reply) return std::to_string(reply.error().status) + " " + reply.error().message;
    return json::to_json_text(*reply);
  }

  // The data is spliced in as raw JSON, so a test can also pass "{}" to get a listing whose data
  // is not an array.
  static ScriptedAnswer listing(std::string_view data) {
    return ScriptedAnswer::json(200, R"({"object":"list","data":)" + std::string(data) + "}");
  }
};

TEST_F(ModelList, FiltersByAllowedModelsInTheServiceOrder) {
  // The extra slashes must not reach the service: the target checked below is exactly /models.
  provider_.base_url = service_.base_url() + "//";
  set_key("sk-l");
  // The service's order wins over that of allowed_models, and a repeated id is not merged: m-2
  // comes out twice, the second time named by its id.
  service_.enqueue(listing(R"([{"id":"m-2","name":"Two"},{"id":"other"},{"id":"m-1"},{"id":"m-2"}])"));
  EXPECT_EQ(list(),
            R"({"default_model":"m-default","models":[{"context_length":null,"id":"m-2","name":"Two"},)"
            R"({"context_length":null,"id":"m-1","name":"m-1"},{"context_length":null,"id":"m-2","name":"m-2"}]})");
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/models");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-l");
}

TEST_F(ModelList, NoAllowedModelListedGivesAnEmptyList) {
  service_.enqueue(listing(R"([{"id":"x"}])"));
  EXPECT_EQ(list(), R"({"default_model":"m-default","models":[]})");
}

TEST_F(ModelList, CacheServesBelowTheAgeInWholeSeconds) {
  // Both fetches get the same answer, so the reply text cannot tell a cached list from a new one;
  // the request count does.
  service_.set_fallback(listing(R"([{"id":"m-1"}])"));
  std::string first = list();
  // 59.9 s count as 59 whole seconds, which is below the limit of 60.
  now_ += 59900ms;
  EXPECT_EQ(list(), first);
  EXPECT_EQ(service_.request_count(), 1u);
  now_ += 100ms;  // 60 s after the fetch
  EXPECT_EQ(list(), first);
  EXPECT_EQ(service_.request_count(), 2u);
}

TEST_F(ModelList, ZeroCacheSecondsCallsTheServiceEveryTime) {
  // An age of 0 s is not below a limit of 0, so the second call fetches again although the clock
  // stands still.
  provider_.models_cache_seconds = 0;
  service_.set_fallback(listing("[]"));
  list();
  list();
  EXPECT_EQ(service_.request_count(), 2u);
}

TEST_F(ModelList, FailureAfterExpiryIsAnsweredAndTheNextSuccessRefills) {
  service_.enqueue(listing(R"([{"id":"m-1"}])"));
  service_.enqueue(ScriptedAnswer::json(503, R"({"error":{"message":"down"}})"));
  service_.enqueue(listing(R"([{"id":"m-2"}])"));
  list();
  // At 61 s the m-1 list has expired, and the error is returned instead of the old list. The next
  // call fetches at the same clock time, so the failure itself is not cached; the call 1 s later
  // is served from the refilled cache, which makes three requests for four calls.
  now_ += 61s;
  EXPECT_EQ(list(), "502 模型服务 HTTP 503 Service Unavailable：down");
  EXPECT_EQ(list(), R"({"default_model":"m-default","models":[{"context_length":null,"id":"m-2","name":"m-2"}]})");
  now_ += 1s;
  EXPECT_EQ(list(), R"({"default_model":"m-default","models":[{"context_length":null,"id":"m-2","name":"m-2"}]})");
  EXPECT_EQ(service_.request_count(), 3u);
}

TEST_F(ModelList, Failures) {
  struct Case {
    std::string_view name;
    ScriptedAnswer answer;
    std::string_view want;
  };
  const Case kCases[] = {
      {"data is an object", listing("{}"), "502 模型服务未返回 data 数组"},
      {"no data", ScriptedAnswer::json(200, "{}"), "502 模型服务未返回 data 数组"},
      {"not JSON", ScriptedAnswer::json(200, "<html>"), "502 error decoding response body"},
      {"status", ScriptedAnswer::json(404, "nope"), "502 模型服务 HTTP 404 Not Found：请求未成功，请检查服务状态和模型配置"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    service_.enqueue(c.answer);
    EXPECT_EQ(list(), c.want);
    // The cases share one cache. A list stored by a failed case would answer the next one without
    // a request.
    EXPECT_FALSE(models_->holds_list());
  }
}

TEST_F(ModelList, ListBodyOverSixteenMebibytesIsABodyError) {
  // Spaces alone are not a JSON value, so getting the body error rather than the decoding error
  // shows that the size is refused before the text is parsed.
  service_.enqueue(ScriptedAnswer::json(200, std::string(kModelListBodyLimit + 1, ' ')));
  EXPECT_EQ(list(), "502 request or response body error");
}

TEST_F(ModelList, BlankKeyIsNotConfigured) {
  // set_key also names the variable in the settings. Here its value is only white space, and the
  // call ends before a request is sent.
  set_key(" \t");
  EXPECT_EQ(list(), "503 请在后端环境中配置模型服务凭据");
  EXPECT_EQ(service_.request_count(), 0u);
}

TEST_F(ModelList, UnreachableServiceIsASendingError) {
  provider_.base_url = "http://127.0.0.1:1";
  EXPECT_EQ(list(), "502 error sending request for url (http://127.0.0.1:1/models)");
}

}  // namespace
}  // namespace qw::provider
