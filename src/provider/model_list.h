#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "error/api_error.h"
#include "json/value.h"

namespace qw::provider {

inline constexpr std::size_t kModelListBodyLimit = std::size_t{16} << 20;
inline constexpr std::string_view kNoDataArrayMessage = "模型服务未返回 data 数组";

// The entry {"context_length","id","name"} of one element of the service's "data" list, or none
// when its "id" is not a string equal to one of `allowed_models`.
std::optional<json::Value> model_entry(const json::Value& element, const std::vector<std::string>& allowed_models);

// The reply of GET /api/models: {"default_model", "models"} from the cache while it is younger
// than `models_cache_seconds`, else fetched from the service's "/models" and cached. A failure
// (503 without a key, 502 "provider_error" otherwise) leaves the cache as it was and is never
// answered with a stale copy.
boost::asio::awaitable<std::expected<json::Value, error::ApiError>> list_models(app::AppState state);

}  // namespace qw::provider
