/*
 * Answers the model list from the cache or, when that has nothing fresh, from the provider's
 * service. A fetched body passes through status check, JSON parsing and filtering against the
 * allowed models, and the reply is stored only after all of these succeed. Each failure returns
 * early as an API error, and those raised after the request is built are given the secrets along
 * with the message.
 */
#include "provider/model_list.h"

#include <algorithm>

#include "json/convert.h"
#include "provider/api_key.h"
#include "provider/http_client.h"
#include "provider/model_list_cache.h"
#include "provider/provider_error.h"
#include "provider/provider_request.h"

namespace qw::provider {

namespace {

// The service's list as entries of the allowed models, in the service's order.
std::expected<json::Value, error::ApiError> models_reply(const app::Provider& provider, const json::Value& list,
                                                         const SecretTexts& secrets) {
  const json::Value* data = list.find("data");
  if (data == nullptr || !data->is_array()) return std::unexpected(provider_error_from_text(kNoDataArrayMessage, secrets));
  json::Array models;
  for (const json::Value& element : data->as_array()) {
    // Elements that give no entry are skipped without failing the list, so the result may be an
    // empty array.
    if (auto entry = model_entry(element, provider.allowed_models)) models.push_back(std::move(*entry));
  }
  return json::Value(json::Object{{"default_model", json::Value(provider.default_model)},
                                  {"models", json::Value(std::move(models))}});
}

}  // namespace

std::optional<json::Value> model_entry(const json::Value& element, const std::vector<std::string>& allowed_models) {
  const json::Value* id = element.find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  // The match is exact, case included.
  if (std::find(allowed_models.begin(), allowed_models.end(), id->as_string()) == allowed_models.end()) {
    return std::nullopt;
  }
  const json::Value* context_length = element.find("context_length");
  // The second key is consulted only when the first is not found. Whichever value is found is
  // copied below without a type check; with neither, the entry carries a default-constructed
  // value.
  if (context_length == nullptr) context_length = element.find("context_window");
  const json::Value* name = element.find("name");
  return json::Value(json::Object{
      {"context_length", context_length != nullptr ? *context_length : json::Value()},
      {"id", *id},
      {"name", name != nullptr && name->is_string() ? *name : *id},
  });
}

boost::asio::awaitable<std::expected<json::Value, error::ApiError>> list_models(app::AppState state) {
  // The state is taken by value, so the coroutine keeps its own copy across the suspensions below
  // while this reference is in use.
  const app::Provider& provider = state.config->provider;
  // A fresh reply returns before the key is looked up or a request is built. Callers that each
  // find nothing fresh each fetch, and the later store wins.
  if (auto cached = state.models->fresh_reply(provider.models_cache_seconds)) co_return std::move(*cached);

  SecretTexts secrets(provider, provider_api_key(provider).value_or(""));
  auto request = build_provider_request(provider, "GET", "/models");
  if (!request) co_return std::unexpected(request.error());
  auto response = co_await state.http->send(std::move(*request));
  if (!response) co_return std::unexpected(provider_error_from_client(response.error(), secrets));
  bool success = response->status() >= 200 && response->status() <= 299;
  // The body is read for failures too, since its text goes into the status error; only the size
  // limit differs.
  auto body = co_await response->read_body(success ? kModelListBodyLimit : kStatusBodyLimit);
  if (!body) co_return std::unexpected(provider_error_from_client(body.error(), secrets));
  if (!success) co_return std::unexpected(provider_status_error(response->status(), *body, secrets));

  auto list = json::value_from_json_text(*body);
  if (!list) co_return std::unexpected(provider_error_from_client(ClientError{ClientError::Kind::decode, {}}, secrets));
  auto reply = models_reply(provider, *list, secrets);
  if (!reply) co_return std::unexpected(reply.error());
  // Stores a copy, because the reply itself is moved out to the caller next.
  state.models->store(*reply);
  co_return std::move(*reply);
}

}  // namespace qw::provider
