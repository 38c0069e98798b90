/*
 * Assembles the method, URL and headers of a model service call from the provider's configuration,
 * leaving the body and its content type to the caller. The key is looked up first, so a configured
 * but absent key ends the work before anything is built.
 */
#include "provider/provider_request.h"

#include "provider/api_key.h"
#include "provider/provider_error.h"

namespace qw::provider {

std::expected<HttpRequest, error::ApiError> build_provider_request(const app::Provider& provider,
                                                                  std::string_view method, std::string_view path) {
  std::optional<std::string> key = provider_api_key(provider);
  if (provider.api_key_environment && !key) return std::unexpected(provider_not_configured());

  std::string_view base = provider.base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::string(base) + std::string(path);
  for (const auto& [name, value] : provider.headers) request.headers.push_back({name, value, true});
  if (key) request.headers.push_back({"Authorization", "Bearer " + *key, true});
  return request;
}

}  // namespace qw::provider
