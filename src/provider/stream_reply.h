#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "error/api_error.h"
#include "provider/http_client.h"
#include "provider/live_state.h"
#include "provider/provider_error.h"
#include "records/context.h"
#include "records/run.h"
#include "records/workspace.h"

namespace qw::provider {

// One run's call of the model service: the protocol's body built from the context and its images
// (one per visual input, in order), sent as compact JSON through the shared client, and the
// streamed reply written into `run` (answer, model_used, usage; updated_at at each publication)
// and published through `live` at most every 50 ms. Success carries nothing: the results are in
// `run`. Every failure is an ApiError: 422 for images without a user message, 503 for a missing
// key, 500 for a body that cannot be built, 502 "provider_error" for the rest; `run` keeps what
// the stream delivered. The caller may stop awaiting at any point; the transfer is then aborted
// and `run` keeps what it holds. `key_text` (empty without a key) only keeps the key out of
// messages. REQUIRES: `context`, `images`, `run` and `live` outlive the call.
boost::asio::awaitable<std::expected<void, error::ApiError>> stream_provider_reply(
    app::AppState state, const records::Context& context, const std::vector<records::Asset>& images,
    records::Run& run, LiveStateSender& live, std::uint32_t max_output_tokens, std::string key_text);

// The reading half: the events of a reply whose status was a success, by the protocol's rules.
boost::asio::awaitable<std::expected<void, error::ApiError>> read_reply_stream(
    HttpResponse& response, app::Protocol protocol, bool canvas, records::Run& run, LiveStateSender& live,
    const SecretTexts& secrets);

}  // namespace qw::provider
