#pragma once

#include <expected>
#include <string_view>

#include "app/config.h"
#include "error/api_error.h"
#include "provider/http_client.h"

namespace qw::provider {

// A request to the model service: `base_url` without its trailing slashes followed by `path`
// (which begins with "/"), every configured header, then "Authorization: Bearer " and the key
// exactly as read when a key is configured. The configured headers and the key are sensitive: a
// redirect to another origin drops them. Fails with 503 "provider_not_configured" when
// `api_key_environment` names a variable that gives no key; nothing is sent then. An unusable
// URL is not reported here: sending the request fails with "builder error".
std::expected<HttpRequest, error::ApiError> build_provider_request(const app::Provider& provider,
                                                                  std::string_view method, std::string_view path);

}  // namespace qw::provider
