/*
 * Carries out one model call from request to final check. stream_provider_reply builds the body
 * and request, sends them, and turns a failed status into an error; a success goes on to
 * read_reply_stream. There each piece of the body passes through the decoder, and each resulting
 * event through the reader, which updates the run. The throttle decides which of those updates are
 * also published.
 */
#include "provider/stream_reply.h"

#include <chrono>

#include "json/writer.h"
#include "provider/model_messages.h"
#include "provider/provider_request.h"
#include "provider/reply_events.h"
#include "provider/sse_decoder.h"
#include "util/time.h"

namespace qw::provider {

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

boost::asio::awaitable<std::expected<void, error::ApiError>> stream_provider_reply(
    app::AppState state, const records::Context& context, const std::vector<records::Asset>& images,
    records::Run& run, LiveStateSender& live, std::uint32_t max_output_tokens, std::string key_text) {
  const app::Provider& provider = state.config->provider;
  bool canvas = context.mode == records::ContextMode::canvas;
  SecretTexts secrets(provider, key_text);

  // Built before the request, so a context error is reported ahead of a missing key, and neither
  // case sends anything.
  auto body = build_reply_body(context, images, run, max_output_tokens, provider.protocol);
  if (!body) co_return std::unexpected(body.error());
  auto request = build_provider_request(provider, "POST", reply_path(provider.protocol));
  if (!request) co_return std::unexpected(request.error());
  request->headers.push_back({"Content-Type", "application/json", false});
  request->body = json::to_json_text(*body);

  auto response = co_await state.http->send(std::move(*request));
  if (!response) co_return std::unexpected(provider_error_from_client(response.error(), secrets));
  if (!is_success(response->status())) {
    auto failed_body = co_await response->read_body(kStatusBodyLimit);
    if (!failed_body) co_return std::unexpected(provider_error_from_client(failed_body.error(), secrets));
    co_return std::unexpected(provider_status_error(response->status(), *failed_body, secrets));
  }
  // Awaited here, not handed back to the caller, because the reading half holds references to
  // `response` and `secrets`, which live in this coroutine's frame.
  co_return co_await read_reply_stream(*response, provider.protocol, canvas, run, live, secrets);
}

boost::asio::awaitable<std::expected<void, error::ApiError>> read_reply_stream(
    HttpResponse& response, app::Protocol protocol, bool canvas, records::Run& run, LiveStateSender& live,
    const SecretTexts& secrets) {
  ReplyReader reader(protocol, canvas, run, secrets);
  PublishThrottle throttle(std::chrono::steady_clock::now());
  SseDecoder decoder;
  std::vector<std::string> events;
  for (;;) {
    auto piece = co_await response.next_piece();
    if (!piece) co_return std::unexpected(provider_error_from_stream(StreamFailure::transport, piece.error().text(), secrets));
    // An empty piece means the end of the body, the moment to ask whether a character was left
    // unfinished.
    std::optional<SseDecoder::Failure> failure = piece->empty() ? decoder.finish() : std::nullopt;
    events.clear();
    if (!piece->empty()) failure = decoder.feed(*piece, events);
    // Events come before the failure found in the same piece, so their text is kept. If one of
    // them is the end marker, the reply is judged by reader.finish and the failure is not
    // consulted.
    for (const std::string& data : events) {
      auto effect = reader.handle(data);
      if (!effect) co_return std::unexpected(effect.error());
      if (*effect == EventEffect::done) co_return reader.finish();
      if (*effect == EventEffect::applied && throttle.due(std::chrono::steady_clock::now())) {
        // Set before publishing so that the published state carries the new time.
        run.updated_at = util::now_rfc3339();
        publish_live_state(live, run);
      }
    }
    // Tested before the end of the body, so a body that stops inside a character gives the UTF-8
    // error and not the interruption message.
    if (failure) co_return std::unexpected(provider_error_from_stream(failure->kind, failure->cause, secrets));
    if (piece->empty()) co_return reader.finish();
  }
}

}  // namespace qw::provider
