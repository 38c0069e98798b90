#include "http/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/http2_frames.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace qw::http {
namespace {

using test::Call;
using test::Protocol;

constexpr std::uint64_t kLimit = 16;

class Pieces : public BodySource {
 public:
  boost::asio::awaitable<std::optional<std::string>> next() override {
    static constexpr std::string_view kParts[] = {"one ", "", "two ", "three"};
    if (index_ == std::size(kParts)) co_return std::nullopt;
    co_return std::string(kParts[index_++]);
  }

 private:
  std::size_t index_ = 0;
};

const char* state_name(BodyState s) {
  switch (s) {
    case BodyState::complete: return "complete";
    case BodyState::over_limit: return "over_limit";
    case BodyState::failed: return "failed";
  }
  return "?";
}

// 4 MiB of counting four-byte numbers: a stretch shifted, lost or sent twice shows.
std::string large_body() {
  std::string body;
  for (std::uint32_t i = 0; body.size() < (4u << 20); ++i) body.append(reinterpret_cast<const char*>(&i), sizeof i);
  return body;
}

// Counts the requests that reached the slow path, so a test can act while one is in progress.
using Entered = std::shared_ptr<std::atomic<int>>;

boost::asio::awaitable<Response> answer(Request req, Entered entered) {
  if (req.path() == "/stream") {
    Response r;
    r.stream = std::make_shared<Pieces>();
    co_return r;
  }
  if (req.path() == "/throw") throw std::runtime_error("handler bug");
  if (req.path() == "/no-content") co_return empty_response(204);
  if (req.path() == "/large") {
    Response r;
    r.body = large_body();
    co_return r;
  }
  if (req.path() == "/slow") {
    ++*entered;
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor,
                                std::chrono::milliseconds(1200));
    co_await t.async_wait(boost::asio::use_awaitable);
  }
  Response r;
  r.headers.add("content-type", "text/plain");
  r.body = req.method + " " + req.target + " host=" + std::string(req.headers.get("host").value_or("")) +
           " body=" + req.body + " state=" + state_name(req.body_state);
  if (req.body_state == BodyState::failed) r.body += " error=" + req.body_error;
  co_return r;
}

Handler echo_handler(Entered entered = std::make_shared<std::atomic<int>>(0)) {
  return Handler{[](const Request&) { return kLimit; },
                 [entered](Request req) { return answer(std::move(req), entered); }};
}

void wait_until_entered(const Entered& entered) {
  for (int i = 0; i < 500 && *entered == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Case {
  const char* name;
  Call call;
  long status;
  std::string body;  // "*" skips the comparison
};

TEST(Server, AnswersTheSameOverBothProtocols) {
  test::TestServer server(echo_handler());
  // HTTP/2 carries the host as ":authority"; handlers see it as "host" all the same.
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto echo = [&](std::string head, std::string body = "", std::string state = "complete") {
    return head + " host=" + host + " body=" + body + " state=" + state;
  };
  const Case kCases[] = {
      {"get with query", {"GET", "/echo?x=1&y"}, 200, echo("GET /echo?x=1&y")},
      {"post body", {"POST", "/echo", {"Content-Type: text/plain"}, "hello"}, 200,
       echo("POST /echo", "hello")},
      {"body at the limit", {"PUT", "/echo", {}, std::string(16, 'a')}, 200,
       echo("PUT /echo", std::string(16, 'a'))},
      {"body over the limit", {"POST", "/echo", {}, std::string(17, 'a')}, 200,
       echo("POST /echo", "", "over_limit")},
      {"head has no body", {"HEAD", "/echo"}, 200, ""},
      {"streamed body", {"GET", "/stream"}, 200, "one two three"},
      {"handler exception", {"GET", "/throw"}, 500, ""},
      {"no content", {"GET", "/no-content"}, 204, ""},
      {"unusual method", {"PURGE", "/echo"}, 200, echo("PURGE /echo")},
  };
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(test::protocol_name(protocol)) + ": " + c.name);
      auto reply = test::fetch(server.port(), protocol, c.call);
      EXPECT_EQ(reply.version, protocol == Protocol::http1 ? 11 : 20);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(reply.body, c.body);
      EXPECT_TRUE(reply.header("date").has_value());
    }
  }
}

TEST(Server, HeadKeepsTheLengthOfGet) {
  test::TestServer server(echo_handler());
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    SCOPED_TRACE(test::protocol_name(protocol));
    auto head = test::fetch(server.port(), protocol, {"HEAD", "/echo"});
    auto get = test::fetch(server.port(), protocol, {"GET", "/echo"});
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size() + 1));  // "HEAD" vs "GET"
    auto none = test::fetch(server.port(), protocol, {"GET", "/no-content"});
    EXPECT_FALSE(none.header("content-length").has_value());
  }
}

TEST(Server, KeepsConnectionsAliveAndFramesStreamsAsChunks) {
  test::TestServer server(echo_handler());
  test::RawConnection conn(server.port());
  conn.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got = conn.read_some();
  for (int i = 0; i < 20 && got.find("0\r\n\r\n") == std::string::npos; ++i) got += conn.read_some(200);
  EXPECT_NE(got.find("GET /a host=x"), std::string::npos) << got;
  EXPECT_NE(got.find("transfer-encoding: chunked\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("4\r\none \r\n4\r\ntwo \r\n5\r\nthree\r\n0\r\n\r\n"), std::string::npos) << got;
}

TEST(Server, RefusesBrokenRequestsAndKeepsServing) {
  struct Raw {
    const char* name;
    std::string bytes;
    std::string reply_start;
  };
  const Raw kCases[] = {
      {"malformed request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad version", "GET / HTTP/9.9\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"space in target", "GET /a b HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"oversized header",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"bad chunk", "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "HTTP/1.1 200 OK\r\n"},
  };
  test::TestServer server(echo_handler());
  for (const Raw& c : kCases) {
    SCOPED_TRACE(c.name);
    test::RawConnection conn(server.port());
    conn.send(c.bytes);
    std::string got = conn.read_until_close();
    EXPECT_TRUE(got.starts_with(c.reply_start)) << got.substr(0, 200);
  }
  // The refusals closed their connections; the server itself still answers.
  EXPECT_EQ(test::fetch(server.port(), Protocol::http1, {"GET", "/ok"}).status, 200);
}

// The client reads only after a pause and through a small window, so the server's writes meet a
// full send buffer part way through the answer.
TEST(Server, AnswersLargerThanTheSendBufferArriveWhole) {
  test::TestServer server(echo_handler());
  test::RawConnection conn(server.port(), 4096);
  conn.send("GET /large HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string got = conn.read_until_close();
  auto head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 200);
  const std::string body = got.substr(head_end + 4);
  EXPECT_EQ(body.size(), large_body().size());
  EXPECT_TRUE(body == large_body());
}

TEST(Server, RefusesTransferEncodingsThatDoNotEndInChunked) {
  // The bytes after the head are a complete request of their own: a server that took the body as
  // empty would answer it as a second request.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  const char* const kCodings[] = {
      "xchunked", "identity", "chunked, identity", "chunked, chunked", "chunked\r\nTransfer-Encoding: chunked",
      "gzip\r\nTransfer-Encoding: chunked, gzip", "",
  };
  test::TestServer server(echo_handler());
  for (const char* coding : kCodings) {
    SCOPED_TRACE(coding);
    test::RawConnection conn(server.port());
    conn.send(std::string("POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") + coding + "\r\n\r\n" + smuggled);
    std::string got = conn.read_until_close();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request\r\n")) << got;
    EXPECT_EQ(got.find("smuggled"), std::string::npos) << got;
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << got;
  }
  // The forms that do end in one chunked coding are read as chunks.
  for (const char* coding : {"chunked", "CHUNKED", "gzip, chunked", " chunked ,"}) {
    SCOPED_TRACE(coding);
    test::RawConnection conn(server.port());
    conn.send(std::string("POST /e HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: ") + coding +
              "\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_NE(conn.read_until_close().find("body=abc state=complete"), std::string::npos);
  }
}

TEST(Server, EndsHttp2SessionsThatBreakTheProtocol) {
  test::TestServer server(echo_handler());
  test::RawConnection conn(server.port());
  conn.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string(9, '\xff'));
  std::string got = conn.read_until_close();
  // The server's SETTINGS, then a GOAWAY frame (type 7) before it closes.
  ASSERT_GE(got.size(), 9u);
  EXPECT_EQ(got[3], '\x04');
  EXPECT_NE(got.find(std::string("\x07\x00\x00\x00\x00\x00", 6)), std::string::npos);
  EXPECT_EQ(test::fetch(server.port(), Protocol::http2, {"GET", "/ok"}).status, 200);
}

using test::has_frame;
using Frames = std::vector<test::FrameHead>;

struct Received {
  std::string bytes;
  Frames frames;
};

// Reads on after `got` until a frame of `type` on `stream_id` is among what the server sent, for
// up to four seconds.
Received read_until_frame(test::RawConnection& conn, std::uint8_t type, std::uint32_t stream_id,
                          Received got = {}) {
  for (int read_idx = 0; read_idx < 40 && !has_frame(got.frames, type, stream_id); ++read_idx) {
    got.bytes += conn.read_once(100);
    got.frames = test::http2_frames_in(got.bytes);
  }
  return got;
}

const std::vector<std::pair<std::string, std::string>> kGetEcho = {
    {":method", "GET"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/echo"}};
const std::vector<std::pair<std::string, std::string>> kPostEcho = {
    {":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", "/e"}};

TEST(Server, ResetsHttp2StreamsWhoseHeaderListOutgrowsTheLimit) {
  test::TestServer server(echo_handler());
  test::RawConnection conn(server.port());
  // One 16 KB frame: a 4000-byte field entered into the table, then one-byte references to it,
  // some 48 MB of header list in all.
  std::string block = test::hpack_literals(kGetEcho) + test::hpack_literal("x-big", std::string(4000, 'v'), true);
  block += std::string(16000 - block.size(), '\xbe');  // indexed field 62: the newest table entry
  conn.send(test::http2_preface() +
            test::http2_frame(test::kFrameHeaders, test::kFlagEndHeaders | test::kFlagEndStream, 1, block) +
            test::http2_headers(3, kGetEcho, true));
  Frames frames = read_until_frame(conn, test::kFrameData, 3).frames;
  EXPECT_TRUE(has_frame(frames, test::kFrameRstStream, 1));
  EXPECT_FALSE(has_frame(frames, test::kFrameHeaders, 1));
  // The session goes on: the next stream is answered.
  EXPECT_TRUE(has_frame(frames, test::kFrameHeaders, 3));
  EXPECT_FALSE(has_frame(frames, test::kFrameGoaway, 0));
}

TEST(Server, ChunkedBodyOverTheLimitIsNotCollected) {
  test::TestServer server(echo_handler());
  test::RawConnection conn(server.port());
  conn.send("POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
            std::string(16, 'a') + "\r\n5\r\nbbbbb\r\n0\r\n\r\n");
  std::string got = conn.read_until_close();
  EXPECT_NE(got.find("state=over_limit"), std::string::npos) << got;
  EXPECT_NE(got.find("connection: close"), std::string::npos) << got;
}

TEST(Server, SurvivesAbruptDisconnects) {
  test::TestServer server(echo_handler());
  for (std::string partial : {std::string("GET /x HT"), std::string("POST /e HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"),
                              std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\x00\x00")}) {
    test::RawConnection conn(server.port());
    conn.send(partial);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    conn.reset();
  }
  {
    // A client that goes away while its answer is still being prepared.
    test::RawConnection conn(server.port());
    conn.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    conn.reset();
  }
  EXPECT_EQ(test::fetch(server.port(), Protocol::http1, {"GET", "/ok"}).status, 200);
  EXPECT_EQ(test::fetch(server.port(), Protocol::http2, {"GET", "/ok"}).status, 200);
  server.stop();
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(5))) << "a connection was left open";
}

TEST(Server, AnswersExpectContinue) {
  test::TestServer server(echo_handler());
  test::RawConnection conn(server.port());
  conn.send("POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(conn.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  conn.send("abc");
  EXPECT_NE(conn.read_some().find("body=abc state=complete"), std::string::npos);
}

TEST(Server, GracefulStopClosesIdleConnectionsAndFinishesBusyOnes) {
  auto entered = std::make_shared<std::atomic<int>>(0);
  test::TestServer server(echo_handler(entered));
  test::RawConnection idle(server.port());
  idle.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(idle.read_some().find("200 OK"), std::string::npos);

  test::RawConnection busy(server.port());
  busy.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  wait_until_entered(entered);

  auto started = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_TRUE(idle.closed_by_peer(1000)) << "the idle keep-alive connection was not closed";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
  std::string answer = busy.read_until_close(3000);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("connection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(3)));
  EXPECT_THROW(test::fetch(server.port(), Protocol::http1, {"GET", "/a"}), std::runtime_error);
}

TEST(Server, GracefulStopClosesIdleHttp2Sessions) {
  test::TestServer server(echo_handler());
  test::RawConnection idle(server.port());
  idle.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string("\x00\x00\x00\x04\x00\x00\x00\x00\x00", 9));
  ASSERT_FALSE(idle.read_some().empty());  // the server's SETTINGS
  server.stop();
  EXPECT_TRUE(idle.closed_by_peer(1000)) << "the idle HTTP/2 session was not closed";
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(3)));
}

TEST(Server, GracefulStopFinishesHttp2Streams) {
  auto entered = std::make_shared<std::atomic<int>>(0);
  test::TestServer server(echo_handler(entered));
  std::thread stopper([&] {
    wait_until_entered(entered);
    server.stop();
  });
  long status = 0;
  try {
    status = test::fetch(server.port(), Protocol::http2, {"GET", "/slow"}).status;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  stopper.join();
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(3)));
}

// Bounds small enough for a test: a body gets one second.
Limits quick_limits(std::uint64_t budget = 0) { return Limits{std::chrono::seconds(1), budget}; }

TEST(Server, BodyMustArriveWithinOneBoundNotOnePerRead) {
  test::TestServer server(echo_handler(), 2, quick_limits());
  test::RawConnection conn(server.port());
  conn.send("POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n");
  // A byte every 250 ms: each read makes progress, the body as a whole never arrives.
  std::string got;
  for (int byte_idx = 0; byte_idx < 9 && got.empty(); ++byte_idx) {
    conn.send("a");
    got = conn.read_once(250);
  }
  got += conn.read_until_close();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  EXPECT_NE(got.find("state=failed error=request body timed out"), std::string::npos) << got;
  EXPECT_NE(got.find("connection: close"), std::string::npos) << got;
}

TEST(Server, Http2StreamWithoutItsBodyIsAnsweredAfterTheBound) {
  test::TestServer server(echo_handler(), 2, quick_limits());
  test::RawConnection conn(server.port());
  conn.send(test::http2_preface() + test::http2_headers(1, kPostEcho, false) +
            test::http2_frame(test::kFrameData, 0, 1, "abc"));
  Received got = read_until_frame(conn, test::kFrameData, 1);
  // The failed body is answered like any other, as over HTTP/1. The stream is not reset under a
  // client that may still be sending: many such clients would drop the answer.
  EXPECT_TRUE(has_frame(got.frames, test::kFrameHeaders, 1));
  EXPECT_NE(got.bytes.find("state=failed error=request body timed out"), std::string::npos);
  EXPECT_FALSE(has_frame(got.frames, test::kFrameRstStream, 1));
  // Once the bound has passed again, the rest of the request is no longer waited for.
  got = read_until_frame(conn, test::kFrameRstStream, 1, got);
  EXPECT_TRUE(has_frame(got.frames, test::kFrameRstStream, 1));
  EXPECT_FALSE(has_frame(got.frames, test::kFrameGoaway, 0));
}

TEST(Server, Http2ClientThatEndsItsRequestAfterAnEarlyAnswerKeepsTheSession) {
  test::TestServer server(echo_handler(), 2, quick_limits());
  test::RawConnection conn(server.port());
  conn.send(test::http2_preface() + test::http2_headers(1, kPostEcho, false) +
            test::http2_frame(test::kFrameData, 0, 1, "abc"));
  Received got = read_until_frame(conn, test::kFrameData, 1);
  ASSERT_NE(got.bytes.find("state=failed error=request body timed out"), std::string::npos);
  // The client sends the rest and ends its side: the stream closes without a reset.
  conn.send(test::http2_frame(test::kFrameData, test::kFlagEndStream, 1, "defg"));
  conn.send(test::http2_headers(3, kGetEcho, true));
  got = read_until_frame(conn, test::kFrameData, 3, got);
  EXPECT_TRUE(has_frame(got.frames, test::kFrameData, 3));
  got.bytes += conn.read_some(2500);  // past the bound
  got.frames = test::http2_frames_in(got.bytes);
  EXPECT_FALSE(has_frame(got.frames, test::kFrameRstStream, 1));
  EXPECT_FALSE(has_frame(got.frames, test::kFrameGoaway, 0));
}

// The 31-bit number at the start of a frame's payload: a window increment, or a reset's error code.
std::uint32_t payload_number(std::string_view bytes, const test::FrameHead& frame) {
  std::uint32_t value = 0;
  for (std::size_t byte_idx = 0; byte_idx < 4; ++byte_idx) {
    value = (value << 8) | static_cast<unsigned char>(bytes[frame.end - frame.length + byte_idx]);
  }
  return value & 0x7fffffff;
}

// A client that keeps to HTTP/2 flow control: it sends body bytes only as far as the windows the
// server granted reach.
class WindowedSender {
 public:
  static constexpr std::size_t kFrameSize = 16384;  // the protocol's default largest frame

  explicit WindowedSender(test::RawConnection& conn) : conn_(conn) {}

  // Reads what arrived within `timeout_ms` and takes in the windows it grants.
  void read(int timeout_ms) {
    got_.bytes += conn_.read_once(timeout_ms);
    got_.frames = test::http2_frames_in(got_.bytes);
    for (; seen_ < got_.frames.size(); ++seen_) {
      const test::FrameHead& frame = got_.frames[seen_];
      if (frame.type != test::kFrameWindowUpdate) continue;
      (frame.stream_id == 0 ? connection_window_ : stream_window_) += payload_number(got_.bytes, frame);
    }
  }
  // Sends as much of `bytes` more on stream 1 as the windows allow, in one write (so that no
  // frame waits on the acknowledgement of the one before).
  std::size_t send(std::size_t bytes) {
    auto n = static_cast<std::size_t>(std::max<std::int64_t>(
        0, std::min({static_cast<std::int64_t>(bytes), connection_window_, stream_window_})));
    std::string frames;
    for (std::size_t at = 0; at < n; at += kFrameSize) {
      frames += test::http2_frame(test::kFrameData, 0, 1, std::string(std::min(kFrameSize, n - at), 'd'));
    }
    conn_.send(frames);
    connection_window_ -= static_cast<std::int64_t>(n);
    stream_window_ -= static_cast<std::int64_t>(n);
    return n;
  }
  const Received& received() const { return got_; }

 private:
  test::RawConnection& conn_;
  Received got_;
  std::size_t seen_ = 0;
  std::int64_t connection_window_ = 65535;  // the protocol's default; streams start at the server's 0
  std::int64_t stream_window_ = 0;
};

TEST(Server, Http2StreamAnsweredEarlyIsResetOnceItsClientSent4MiBMore) {
  constexpr std::size_t kLinger = 4 * 1024 * 1024;
  // The body's bound ends the wait for the body; the client's 4 MiB must end the linger well
  // before the bound would a second time.
  test::TestServer server(echo_handler(), 2, Limits{std::chrono::seconds(2), 0});
  test::RawConnection conn(server.port());
  conn.send(test::http2_preface() + test::http2_headers(1, kPostEcho, false));
  WindowedSender client(conn);
  while (!has_frame(client.received().frames, test::kFrameWindowUpdate, 1)) client.read(1000);
  conn.send(test::http2_frame(test::kFrameSettings, 0x1, 0, ""));  // acknowledges the server's
  ASSERT_EQ(client.send(3), 3u);
  while (!has_frame(client.received().frames, test::kFrameData, 1)) client.read(1000);
  ASSERT_NE(client.received().bytes.find("state=failed error=request body timed out"), std::string::npos);
  // Still sending as the windows allow: the server drops the bytes and grants window for them.
  std::size_t sent = 0;
  // Until the reset, or until the windows stay shut for a second.
  for (int stall_idx = 0; stall_idx < 10 && !has_frame(client.received().frames, test::kFrameRstStream, 1);) {
    std::size_t n = client.send(2 * kLinger);
    sent += n;
    stall_idx = n == 0 ? stall_idx + 1 : 0;
    client.read(n == 0 ? 100 : 0);
  }
  const Received& got = client.received();
  auto reset = std::find_if(got.frames.begin(), got.frames.end(), [](const test::FrameHead& f) {
    return f.type == test::kFrameRstStream && f.stream_id == 1;
  });
  ASSERT_NE(reset, got.frames.end()) << "no reset while the windows stayed shut, after " << sent << " bytes";
  EXPECT_EQ(payload_number(got.bytes, *reset), 0u) << "not NO_ERROR";
  EXPECT_GT(sent, kLinger) << "the reset came before the client could send 4 MiB";
  // Beyond them the client only had the windows in flight; a reset far later is the bound's.
  EXPECT_LT(sent, kLinger + kLinger / 4) << "the 4 MiB did not end the linger";
  EXPECT_FALSE(has_frame(got.frames, test::kFrameGoaway, 0));
}

TEST(Server, Http2AnswerHeldByAClosedWindowIsReset) {
  test::TestServer server(echo_handler(), 2, quick_limits());
  test::RawConnection conn(server.port());
  // SETTINGS_INITIAL_WINDOW_SIZE 0: the server may not send a byte of any answer's body.
  conn.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") +
            test::http2_frame(test::kFrameSettings, 0, 0, std::string("\x00\x04\x00\x00\x00\x00", 6)) +
            test::http2_headers(1, kGetEcho, true));
  Frames frames = read_until_frame(conn, test::kFrameRstStream, 1).frames;
  EXPECT_TRUE(has_frame(frames, test::kFrameHeaders, 1));
  EXPECT_FALSE(has_frame(frames, test::kFrameData, 1));
  EXPECT_TRUE(has_frame(frames, test::kFrameRstStream, 1));
}

TEST(Server, GracefulStopIsNotHeldBySilentClients) {
  // A minute for a body, and room for one body at a time.
  test::TestServer server(echo_handler(), 2, Limits{std::chrono::seconds(60), kLimit});
  test::RawConnection half_head(server.port());
  half_head.send("GET /a HTTP/1.1\r\nHost");
  const std::string post = "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\nExpect: 100-continue\r\n\r\n";
  test::RawConnection half_body(server.port());
  half_body.send(post);
  ASSERT_EQ(half_body.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  half_body.send("abc");
  test::RawConnection waiting(server.port());  // for the budget the half body holds
  waiting.send(post);
  test::RawConnection held_stream(server.port());
  held_stream.send(test::http2_preface() + test::http2_headers(1, kPostEcho, false));
  std::string got = held_stream.read_once();  // the server's SETTINGS: the stream is open
  server.stop();
  EXPECT_TRUE(half_head.closed_by_peer(1000));
  EXPECT_NE(waiting.read_some().find("state=failed error=server is stopping"), std::string::npos);
  // A second of silence ends the half body once the stop has begun.
  EXPECT_NE(half_body.read_some().find("state=failed error=request body timed out"), std::string::npos);
  got += held_stream.read_until_close(1000);
  // Within the grace and the short linger of the answered connections, far below a minute.
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(6))) << "a silent client held the stop";
  // The stream's request was never handled: the client may send it again elsewhere.
  Frames frames = test::http2_frames_in(got);
  EXPECT_TRUE(has_frame(frames, test::kFrameRstStream, 1));
  EXPECT_TRUE(has_frame(frames, test::kFrameGoaway, 0));
  EXPECT_FALSE(has_frame(frames, test::kFrameHeaders, 1));
}

TEST(Server, BodiesPastTheBudgetWaitTheirTurn) {
  // Room for two bodies of the route's limit.
  test::TestServer server(echo_handler(), 2, quick_limits(2 * kLimit));
  const std::string head =
      "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\nExpect: 100-continue\r\n\r\n";
  test::RawConnection first(server.port());
  test::RawConnection second(server.port());
  test::RawConnection third(server.port());
  first.send(head);
  ASSERT_EQ(first.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  second.send(head);
  ASSERT_EQ(second.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  third.send(head);
  EXPECT_EQ(third.read_once(300), "") << "the third body was let in past the budget";
  // Requests without a body are served meanwhile.
  EXPECT_EQ(test::fetch(server.port(), Protocol::http1, {"GET", "/echo"}).status, 200);
  first.send(std::string(16, 'a'));
  EXPECT_NE(first.read_some().find("state=complete"), std::string::npos);
  // The first body's share came back: the third goes on, and nothing was refused.
  EXPECT_EQ(third.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  third.send(std::string(16, 'c'));
  EXPECT_NE(third.read_some().find("body=" + std::string(16, 'c') + " state=complete"), std::string::npos);
  second.send(std::string(16, 'b'));
  EXPECT_NE(second.read_some().find("state=complete"), std::string::npos);
}

TEST(Server, BodyLargerThanTheWholeBudgetIsReadAlone) {
  test::TestServer server(echo_handler(), 2, quick_limits(kLimit / 2));
  for (Protocol protocol : {Protocol::http1, Protocol::http2}) {
    SCOPED_TRACE(test::protocol_name(protocol));
    auto reply = test::fetch(server.port(), protocol, {"POST", "/echo", {}, std::string(kLimit, 'a')});
    EXPECT_NE(reply.body.find("state=complete"), std::string::npos) << reply.body;
  }
}

TEST(Server, Http2StreamsPastTheBudgetGetNoWindowUntilItFrees) {
  test::TestServer server(echo_handler(), 2, quick_limits(2 * kLimit));
  auto post = [](std::uint32_t stream_id) {
    auto fields = kPostEcho;
    fields.emplace_back("content-length", "16");
    return test::http2_headers(stream_id, fields, false);
  };
  test::RawConnection conn(server.port());
  conn.send(test::http2_preface() + post(1) + post(3) + post(5));
  Received got = read_until_frame(conn, test::kFrameWindowUpdate, 3);
  got.bytes += conn.read_once(300);
  got.frames = test::http2_frames_in(got.bytes);
  EXPECT_TRUE(has_frame(got.frames, test::kFrameWindowUpdate, 1));
  EXPECT_TRUE(has_frame(got.frames, test::kFrameWindowUpdate, 3));
  EXPECT_FALSE(has_frame(got.frames, test::kFrameWindowUpdate, 5)) << "the third body was let in past the budget";
  conn.send(test::http2_frame(test::kFrameData, test::kFlagEndStream, 1, std::string(16, 'a')));
  got = read_until_frame(conn, test::kFrameWindowUpdate, 5, std::move(got));
  EXPECT_TRUE(has_frame(got.frames, test::kFrameData, 1));
  EXPECT_TRUE(has_frame(got.frames, test::kFrameWindowUpdate, 5));
}

// A minute for a body: no answer within a test's reads comes from the bound.
Limits patient_limits() { return Limits{std::chrono::seconds(60), 0}; }

std::vector<std::pair<std::string, std::string>> post_echo_declaring(std::size_t length) {
  auto fields = kPostEcho;
  fields.emplace_back("content-length", std::to_string(length));
  return fields;
}

// The index of the first frame of that type on that stream, or the number of frames.
std::size_t first_frame(const Frames& frames, std::uint8_t type, std::uint32_t stream_id) {
  auto found = std::find_if(frames.begin(), frames.end(),
                            [&](const test::FrameHead& f) { return f.type == type && f.stream_id == stream_id; });
  return static_cast<std::size_t>(found - frames.begin());
}

// A body over the limit is handled as soon as the server can tell (from the declared length, or at
// the byte that passes the limit) while the client has more to send, not when the body ends.
TEST(Server, BodyOverTheLimitIsHandledAtOnce) {
  struct OverCase {
    const char* name;
    Protocol protocol;
    bool declared;
  };
  const OverCase kCases[] = {
      {"declared length", Protocol::http1, true},
      {"chunks", Protocol::http1, false},
      {"declared length", Protocol::http2, true},
      {"no declared length", Protocol::http2, false},
  };
  test::TestServer server(echo_handler(), 2, patient_limits());
  for (const OverCase& c : kCases) {
    SCOPED_TRACE(std::string(test::protocol_name(c.protocol)) + ", " + c.name);
    test::RawConnection conn(server.port());
    std::string got;
    const bool http1 = c.protocol == Protocol::http1;
    if (c.declared) {
      conn.send(http1 ? "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n"
                      : test::http2_preface() + test::http2_headers(1, post_echo_declaring(kLimit + 1), false));
    } else {
      if (http1) {
        conn.send("POST /e HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                  std::string(kLimit, 'a') + "\r\n");
      } else {
        conn.send(test::http2_preface() + test::http2_headers(1, kPostEcho, false));
        Received admitted = read_until_frame(conn, test::kFrameWindowUpdate, 1);
        ASSERT_TRUE(has_frame(admitted.frames, test::kFrameWindowUpdate, 1));
        got = admitted.bytes;
        conn.send(test::http2_frame(test::kFrameSettings, 0x1, 0, "") +
                  test::http2_frame(test::kFrameData, 0, 1, std::string(kLimit, 'a')));
      }
      // Exactly the limit is still a body to wait for.
      EXPECT_FALSE(test::read_reply(conn, c.protocol, got, 300)) << got;
      conn.send(http1 ? "1\r\nb\r\n" : test::http2_frame(test::kFrameData, 0, 1, "b"));
    }
    auto reply = test::read_reply(conn, c.protocol, got, 2000);
    if (!reply) {
      ADD_FAILURE() << "no answer while the body was still coming";
      continue;
    }
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "POST /e host=x body= state=over_limit");
    if (http1) {
      EXPECT_EQ(reply->header("connection"), "close");
    } else if (c.declared) {
      // Nothing of the body was asked for before the answer; the window opens after it, for what
      // the client still sends.
      got += conn.read_some(300);
      Frames frames = test::http2_frames_in(got);
      EXPECT_LT(first_frame(frames, test::kFrameHeaders, 1), first_frame(frames, test::kFrameWindowUpdate, 1));
      EXPECT_TRUE(has_frame(frames, test::kFrameWindowUpdate, 1));
    }
  }
}

// A stream handled while it waited for its turn in the budget (its body passed the limit under the
// window every stream has until the client acknowledges the server's settings) takes no share
// afterwards: the share goes to the next body.
TEST(Server, Http2StreamHandledBeforeItsTurnTakesNoShareOfTheBudget) {
  test::TestServer server(echo_handler(), 2, Limits{std::chrono::seconds(60), kLimit});
  const std::string head = "POST /e HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\nExpect: 100-continue\r\n\r\n";
  test::RawConnection holder(server.port());
  holder.send(head);
  ASSERT_EQ(holder.read_some(), "HTTP/1.1 100 Continue\r\n\r\n");
  test::RawConnection waiting(server.port());
  waiting.send(test::http2_preface() + test::http2_headers(1, kPostEcho, false) +
               test::http2_frame(test::kFrameData, 0, 1, std::string(kLimit + 1, 'a')));
  std::string got;
  auto reply = test::read_reply(waiting, Protocol::http2, got, 2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /e host=x body= state=over_limit");
  holder.send(std::string(kLimit, 'a'));
  EXPECT_NE(holder.read_some().find("state=complete"), std::string::npos);
  test::RawConnection next(server.port());
  next.send(head);
  EXPECT_EQ(next.read_some(1000), "HTTP/1.1 100 Continue\r\n\r\n") << "the answered stream took the share";
}

// The linger after an early answer has its time bound even when the client sends nothing more.
TEST(Server, Http2StreamAnsweredEarlyIsResetAtTheBoundWhenItsClientSendsNothing) {
  test::TestServer server(echo_handler(), 2, quick_limits());
  test::RawConnection conn(server.port());
  conn.send(test::http2_preface() + test::http2_headers(1, post_echo_declaring(kLimit + 1), false));
  Received got;
  auto reply = test::read_reply(conn, Protocol::http2, got.bytes, 2000);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->body, "POST /e host=x body= state=over_limit");
  const auto answered = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - answered < std::chrono::milliseconds(600)) got.bytes += conn.read_once(100);
  got.frames = test::http2_frames_in(got.bytes);
  EXPECT_FALSE(has_frame(got.frames, test::kFrameRstStream, 1)) << "reset before the bound";
  got = read_until_frame(conn, test::kFrameRstStream, 1, got);
  auto reset = first_frame(got.frames, test::kFrameRstStream, 1);
  ASSERT_LT(reset, got.frames.size()) << "the stream outlived its bound";
  EXPECT_EQ(payload_number(got.bytes, got.frames[reset]), 0u) << "not NO_ERROR";
  // The bound (a second, checked once a second) has passed, not much more.
  EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(3000));
  // The session goes on.
  conn.send(test::http2_headers(3, kGetEcho, true));
  got = read_until_frame(conn, test::kFrameData, 3, got);
  EXPECT_TRUE(has_frame(got.frames, test::kFrameData, 3));
  EXPECT_FALSE(has_frame(got.frames, test::kFrameGoaway, 0));
}

TEST(Bind, ReportsResolutionAndBindFailures) {
  boost::asio::io_context io;
  auto first = Server::bind(io, "127.0.0.1", 0);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto taken = Server::bind(io, "127.0.0.1", first->port());
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "Address already in use");
  auto unknown = Server::bind(io, "no-such-host.invalid", 0);
  EXPECT_FALSE(unknown.has_value());
}

}  // namespace
}  // namespace qw::http
