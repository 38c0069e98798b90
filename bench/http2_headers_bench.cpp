// What one HEADERS frame costs the HTTP/2 server: an ordinary request beside a 16 KB frame that
// enters a 4000-byte field into the decoder's table and then refers to it some 12,000 times (a
// header list of about 48 MB, far past the 64 KB the server announces). One connection, one
// stream after the other; each iteration waits for the server's answer to its stream.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "http/server.h"
#include "support/http2_frames.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace {

using qw::test::FrameHead;

qw::http::Handler no_content_handler() {
  return qw::http::Handler{
      [](const qw::http::Request&) { return std::uint64_t{1024}; },
      [](qw::http::Request) -> boost::asio::awaitable<qw::http::Response> {
        co_return qw::http::empty_response(204);
      }};
}

const std::vector<std::pair<std::string, std::string>> kRequest = {
    {":method", "GET"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/"}};

std::string flood_block() {
  std::string block = qw::test::hpack_literals(kRequest) + qw::test::hpack_literal("x-big", std::string(4000, 'v'), true);
  block += std::string(16000 - block.size(), '\xbe');  // indexed field 62: the newest table entry
  return block;
}

// Sends one frame per iteration on a new stream and waits for a frame of `answer_type` on it.
void run(benchmark::State& state, const std::string& block, std::uint8_t answer_type) {
  qw::test::TestServer server(no_content_handler());
  qw::test::RawConnection conn(server.port());
  conn.send(qw::test::http2_preface());
  std::string pending;
  std::uint32_t stream_id = 1;
  for (auto _ : state) {
    conn.send(qw::test::http2_frame(qw::test::kFrameHeaders, qw::test::kFlagEndHeaders | qw::test::kFlagEndStream,
                                    stream_id, block));
    bool answered = false;
    while (!answered) {
      std::string more = conn.read_once();
      if (more.empty()) {
        state.SkipWithError("the server did not answer the stream");
        return;
      }
      pending += more;
      std::vector<FrameHead> frames = qw::test::http2_frames_in(pending);
      answered = qw::test::has_frame(frames, answer_type, stream_id);
      if (!frames.empty()) pending.erase(0, frames.back().end);
    }
    stream_id += 2;
  }
}

void BM_OrdinaryRequest(benchmark::State& state) {
  run(state, qw::test::hpack_literals(kRequest), qw::test::kFrameHeaders);
}

void BM_TableReferenceFlood(benchmark::State& state) { run(state, flood_block(), qw::test::kFrameRstStream); }

BENCHMARK(BM_OrdinaryRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableReferenceFlood)->Unit(benchmark::kMicrosecond);

}  // namespace
