/*
 * Drives the HTTP client against a fake service and checks both what the service received and what
 * the caller got back. Tests queue scripted answers, build a request with post() and run it
 * through fetch(), which gathers the status, the body pieces and the error text in one Fetched.
 * Failures show up as builder, sending, redirect or body errors, depending on how far the exchange
 * got.
 */
#include "provider/http_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "support/fake_model_service.h"
#include "run_coroutine.h"

namespace qw::provider {
namespace {

using namespace std::chrono_literals;
using qw::provider::test::run_coroutine;
using qw::test::FakeModelService;
using qw::test::ScriptedAnswer;

// The deadline covers both the wait for the head and the reading of the body, as the two deadline
// tests show.
std::shared_ptr<HttpClient> client_with(std::chrono::milliseconds deadline = 10s) {
  auto client = HttpClient::create_with_deadline(deadline);
  EXPECT_TRUE(client.has_value());
  return *client;
}

// A failure does not clear what came before it: status and pieces keep their values when the body
// breaks off, and status stays 0 if sending failed.
struct Fetched {
  std::uint16_t status = 0;
  std::vector<std::string> pieces;
  std::string failure;  // the client's text, "" when none
};

// Sends and reads the whole body piece by piece.
Fetched fetch(HttpClient& client, HttpRequest request) {
  // The lambda is a temporary whose captures the coroutine uses through references, so
  // run_coroutine must finish the coroutine before this return statement ends.
  return run_coroutine([&]() -> boost::asio::awaitable<Fetched> {
    Fetched out;
    auto response = co_await client.send(std::move(request));
    if (!response) {
      out.failure = response.error().text();
      co_return out;
    }
    out.status = response->status();
    for (;;) {
      auto piece = co_await response->next_piece();
      if (!piece) {
        out.failure = piece.error().text();
        co_return out;
      }
      // An empty piece marks the end of the body, so it is not stored.
      if (piece->empty()) co_return out;
      out.pieces.push_back(std::move(*piece));
    }
  }());
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

HttpRequest post(std::string url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  // The third value marks a header as sensitive. x-custom carries it as well as Authorization, so
  // the redirect tests can see that the mark, and not a well-known name, decides what is dropped.
  request.headers = {{"Content-Type", "application/json", false}, {"x-custom", "v", true}, {"Authorization", "Bearer k", true}};
  request.body = std::move(body);
  return request;
}

// A loopback port that refuses connections.
std::uint16_t closed_port() {
  // The port field is left at 0, so the kernel picks a free port on bind and getsockname reads it
  // back. The socket never listens, and closing it leaves just the number for a caller to connect
  // to.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(HttpClient, SendsTheRequestAsGivenWithoutExpect) {
  FakeModelService service;
  service.enqueue(ScriptedAnswer::json(200, "{}"));
  std::string big(3 << 20, 'b');  // large enough that libcurl would otherwise ask for "100 Continue"
  auto client = client_with();
  Fetched got = fetch(*client, post(service.base_url() + "/v1/chat", big));
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(joined(got.pieces), "{}");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("x-custom"), "v");
  EXPECT_EQ(r.header("Authorization"), "Bearer k");
  EXPECT_EQ(r.header_count("Expect"), 0u);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(big.size()));
  EXPECT_EQ(r.body.size(), big.size());
  EXPECT_EQ(r.body, big);
}

TEST(HttpClient, StreamsPiecesAsTheyArrive) {
  FakeModelService service;
  // The 30 ms gaps let the pieces arrive apart, yet two may still be joined on the way, so the
  // test asks for at least two pieces and not exactly three.
  service.enqueue(ScriptedAnswer::event_stream({"one", "two", "three"}, 30ms));
  auto client = client_with();
  Fetched got = fetch(*client, post(service.base_url() + "/s", "{}"));
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(joined(got.pieces), "onetwothree");
  EXPECT_GE(got.pieces.size(), 2u);  // delivered before the body ended
}

TEST(HttpClient, BuilderErrorsSendNothing) {
  FakeModelService service;
  auto client = client_with();
  const std::string base = service.base_url();
  struct Case {
    std::string_view name;
    HttpRequest request;
  };
  // The last three rows start out alike; the header that spoils each is added below by index, so
  // the order of the rows matters.
  std::vector<Case> cases = {
      {"no URL", post("not a url", "")},
      {"other scheme", post("ftp://127.0.0.1/x", "")},
      {"LF in a header", post(base + "/x", "")},
      {"CR in a header", post(base + "/x", "")},
      {"NUL in a header", post(base + "/x", "")},
  };
  cases[2].request.headers.push_back({"Authorization", "Bearer a\nInjected: 1", true});
  cases[3].request.headers.push_back({"x-key", "a\rb", true});
  // The explicit length of 3 keeps the NUL and the b; built from the literal alone, the string
  // would stop after the a.
  cases[4].request.headers.push_back({"x-key", std::string("a\0b", 3), true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fetch(*client, std::move(c.request)).failure, "builder error");
  }
  EXPECT_EQ(service.request_count(), 0u);
}

TEST(HttpClient, ConnectRefusedIsASendingError) {
  auto client = client_with();
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/models";
  EXPECT_EQ(fetch(*client, post(url, "")).failure, "error sending request for url (" + url + ")");
}

TEST(HttpClient, DeadlineBeforeTheHeadIsASendingError) {
  FakeModelService service;
  ScriptedAnswer slow = ScriptedAnswer::json(200, "{}");
  // The head is held back 5 s against a deadline of 300 ms, so time runs out while no status is
  // known, and the error reads the same as for a refused connection.
  slow.head_delay = 5s;
  service.enqueue(slow);
  auto client = client_with(300ms);
  std::string url = service.base_url() + "/slow";
  EXPECT_EQ(fetch(*client, post(url, "")).failure, "error sending request for url (" + url + ")");
}

TEST(HttpClient, DeadlineMidStreamKeepsWhatArrived) {
  FakeModelService service;
  // After its one piece the service goes quiet without ending the body, so the 400 ms deadline is
  // what ends the read. The head has arrived by then, which makes this a body error instead of a
  // sending error.
  service.enqueue(ScriptedAnswer::event_stream({"first"}).ending_with(ScriptedAnswer::Ending::stall));
  auto client = client_with(400ms);
  Fetched got = fetch(*client, post(service.base_url() + "/s", ""));
  EXPECT_EQ(joined(got.pieces), "first");
  EXPECT_EQ(got.failure, "request or response body error");
  EXPECT_TRUE(service.wait_clients_gone(1, 5s));
}

TEST(HttpClient, BrokenBodiesAreBodyErrors) {
  using Ending = ScriptedAnswer::Ending;
  using Framing = ScriptedAnswer::Framing;
  struct Case {
    std::string_view name;
    Framing framing;
    Ending ending;
    std::string_view failure;
  };
  // A body framed by length or by chunks states its own end, so losing the connection earlier is
  // an error. With close framing the end of the connection is the end of the body, so the last row
  // reads as complete.
  const Case kCases[] = {
      {"length cut short", Framing::length, Ending::close, "request or response body error"},
      {"chunked without last chunk", Framing::chunked, Ending::close, "request or response body error"},
      {"reset", Framing::chunked, Ending::reset, "request or response body error"},
      {"closing ends a close-framed body", Framing::close, Ending::complete, ""},
  };
  auto client = client_with();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeModelService service;
    ScriptedAnswer answer = ScriptedAnswer::json(200, "").then("part", 20ms).framed(c.framing).ending_with(c.ending);
    service.enqueue(answer);
    Fetched got = fetch(*client, post(service.base_url() + "/b", ""));
    EXPECT_EQ(joined(got.pieces), "part");
    EXPECT_EQ(got.failure, c.failure);
  }
}

TEST(HttpClient, ReadBodyStopsAtItsLimit) {
  FakeModelService service;
  // One byte over the limit, then exactly at it: with a limit of 1000 the first read fails on 1001
  // bytes and the second returns all 1000.
  service.enqueue(ScriptedAnswer::json(200, std::string(1001, 'x')));
  service.enqueue(ScriptedAnswer::json(200, std::string(1000, 'y')));
  auto client = client_with();
  auto read = [&] {
    return run_coroutine([&]() -> boost::asio::awaitable<std::string> {
      auto response = co_await client->send(post(service.base_url() + "/l", ""));
      if (!response) co_return "send failed";
      auto body = co_await response->read_body(1000);
      co_return body ? std::to_string(body->size()) : body.error().text();
    }());
  };
  EXPECT_EQ(read(), "request or response body error");
  EXPECT_EQ(read(), "1000");
}

TEST(HttpClient, RedirectToAnotherOriginDropsSensitiveHeaders) {
  // The two services have different ports, which makes them different origins. 307 keeps the
  // method and the body, so the headers missing from the second request are lost to the change of
  // origin alone.
  FakeModelService first;
  FakeModelService second;
  first.enqueue(ScriptedAnswer::redirect(307, second.base_url() + "/there"));
  second.enqueue(ScriptedAnswer::json(200, "ok"));
  auto client = client_with();
  Fetched got = fetch(*client, post(first.base_url() + "/here", "payload"));
  EXPECT_EQ(got.failure, "");
  EXPECT_EQ(joined(got.pieces), "ok");
  auto requests = second.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/there");
  EXPECT_EQ(requests[0].body, "payload");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header_count("Authorization"), 0u);
  EXPECT_EQ(requests[0].header_count("x-custom"), 0u);
}

TEST(HttpClient, RedirectOnTheSameOriginKeepsHeadersAnd302TurnsPostIntoGet) {
  FakeModelService service;
  service.enqueue(ScriptedAnswer::redirect(302, "/moved"));
  service.enqueue(ScriptedAnswer::json(200, "ok"));
  auto client = client_with();
  Fetched got = fetch(*client, post(service.base_url() + "/here", "payload"));
  EXPECT_EQ(got.failure, "");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/moved");
  EXPECT_EQ(requests[1].body, "");
  // Content-Type goes because the GET has no body to describe, while Authorization stays because
  // the origin is the same.
  EXPECT_EQ(requests[1].header_count("Content-Type"), 0u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer k");
}

TEST(HttpClient, RedirectsThatCannotBeFollowed) {
  FakeModelService service;
  auto client = client_with();
  std::string url = service.base_url() + "/loop";
  // Each answer redirects to the same address again, so the client's own limit has to end the
  // loop.
  service.set_fallback(ScriptedAnswer::redirect(301, url));
  EXPECT_EQ(fetch(*client, post(url, "")).failure, "error following redirect for url (" + url + ")");
  EXPECT_EQ(service.request_count(), 11u);  // the first request and ten redirects

  FakeModelService other;
  other.enqueue(ScriptedAnswer::redirect(302, "ftp://127.0.0.1/file"));
  std::string start = other.base_url() + "/x";
  // The error names the address that answered with the redirect, not the ftp target.
  EXPECT_EQ(fetch(*client, post(start, "")).failure, "error following redirect for url (" + start + ")");
}

TEST(HttpClient, DroppingTheResponseAbortsAtOnce) {
  FakeModelService service;
  service.enqueue(ScriptedAnswer::event_stream({"a"}).ending_with(ScriptedAnswer::Ending::stall));
  // 60 s is far beyond the 2 s allowed below, so the deadline cannot be what closes the
  // connection.
  auto client = client_with(60s);
  std::string first = run_coroutine([&]() -> boost::asio::awaitable<std::string> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto response = co_await client->send(post(service.base_url() + "/s", ""));
    if (!response) co_return "send failed";
    auto piece = co_await response->next_piece();
    // The caller stops waiting, as a run task does on cancel.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 100ms);
    // Index 1 means the timer finished first; the operator then cancels the pending read and waits
    // for it to end. The stalled body is what lets the 100 ms timer win.
    auto raced = co_await (response->next_piece() || timer.async_wait(boost::asio::use_awaitable));
    co_return (piece ? *piece : "") + (raced.index() == 1 ? " timer" : " piece");
  }());
  EXPECT_EQ(first, "a timer");
  // The response was a local of the coroutine, so it was gone once that finished; the service must
  // see the connection drop without any explicit close.
  EXPECT_TRUE(service.wait_clients_gone(1, 2s));
}

}  // namespace
}  // namespace qw::provider
