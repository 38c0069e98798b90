/*
 * Loads one asset as database work, then decodes its Base64 text and builds the response in the
 * handler. Stored data that cannot be decoded or sent becomes an internal error, since the request
 * did not cause it.
 */
#include "api/assets.h"

#include <string>
#include <utility>

#include "api/request_input.h"
#include "db/asset_statements.h"
#include "util/base64.h"

namespace qw::api {

namespace {

constexpr std::string_view kInvalidMediaType = "资产媒体类型无效";
constexpr std::string_view kUndecodableData = "资产数据的 Base64 无法解码";
constexpr std::string_view kNoSniff = "nosniff";
constexpr std::string_view kSandboxPolicy = "sandbox; default-src 'none'; style-src 'unsafe-inline'";

}  // namespace

boost::asio::awaitable<http::HandlerResult> serve_asset(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request) {
  auto body = [id = request.param("id").value](db::Connection& c) -> WorkResult<records::Asset> {
    auto asset = db::get_asset(c, id);
    if (!asset) return failed<records::Asset>(asset.error());
    return std::move(*asset);
  };
  auto result = co_await db::run_database_work(*state.db, blocking, body);
  auto asset = settle(std::move(result));
  if (!asset) co_return std::unexpected(std::move(asset.error()));

  auto bytes = util::decode_base64(asset->data_base64);
  if (!bytes) co_return std::unexpected(error::internal_error_from_base64(kUndecodableData));
  // The media type comes from the stored record, so it is checked before it becomes a header. The
  // check must precede the move below, which empties the field.
  if (!error::is_valid_header_value(asset->media_type)) co_return std::unexpected(error::api_error_internal_with_text(kInvalidMediaType));
  http::Response response;
  response.status = 200;
  // Copied by range, so zero bytes in binary files are kept.
  response.body.assign(bytes->begin(), bytes->end());
  response.headers.add("content-type", std::move(asset->media_type));
  // The fixed values pass through a header check too, and a refusal ends the request with an
  // internal error instead of a response lacking the header.
  for (auto [name, value] : {std::pair{"x-content-type-options", kNoSniff},
                             std::pair{"content-security-policy", kSandboxPolicy}}) {
    auto checked = error::header_value_or_internal_error(std::string(value));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    response.headers.add(name, std::move(*checked));
  }
  co_return response;
}

}  // namespace qw::api
