// Routes arbitrary methods and targets. Every input must get an answer without a crash: a route,
// 405, the path refusal (400) or the fallback (404), and a parameter that reached a handler is
// valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "http/router.h"
#include "util/utf8.h"

namespace {

using namespace qw::http;

// abort() ends the process, which the fuzzer records as a finding, and unlike assert() it also
// works when NDEBUG is defined.
void check(bool ok) {
  if (!ok) std::abort();
}

// All routes share this handler, so the check covers the parameters of every pattern in the table.
boost::asio::awaitable<Response> handler(Request req) {
  for (const PathParam& p : req.params) check(qw::util::is_valid_utf8(p.value));
  co_return text_response(200, "ok");
}

boost::asio::awaitable<Response> fallback(Request) { co_return empty_response(404); }

Router make_router() {
  Router r;
  r.add("GET", "/workspaces", handler);
  r.add("POST", "/workspaces", handler);
  r.add("GET", "/workspaces/{id}", handler);
  r.add("POST", "/workspaces/import", handler, RouteOptions{10});
  r.add("GET", "/documents/{id}/versions/{version:i64}", handler);
  r.add("DELETE", "/workspaces/{id}/visual-assets/{asset_id}", handler);
  r.set_fallback(fallback);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and reused for the later ones, so an input costs only its own
  // routing.
  static const Router router = make_router();
  static constexpr const char* kMethods[] = {"GET", "HEAD", "POST", "PATCH", "DELETE", "OPTIONS"};
  if (size == 0) return 0;
  Request req;
  // The first byte picks the method and the rest is the target: byte 8 gives 8 % 6 = 2, "POST". A
  // single byte leaves the target empty. PATCH and OPTIONS have no route in the table.
  req.method = kMethods[data[0] % std::size(kMethods)];
  req.target.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)router.body_limit(req.method, req.path());
  boost::asio::io_context io;
  auto answer = boost::asio::co_spawn(io, router.route(std::move(req)), boost::asio::use_future);
  io.run();
  // get() rethrows an exception that escaped from routing, so it counts as a crash too.
  Response r = answer.get();
  check(r.status == 200 || r.status == 400 || r.status == 404 || r.status == 405);
  return 0;
}
