/*
 * Stores routes as a tree with one level per path segment and answers requests by walking it.
 * Registration and lookup split their paths with the same function, so both agree on what a
 * segment is. Matching looks at the path alone; the method is chosen afterwards among the entries
 * of the node reached. Parameters are collected raw during the walk, then decoded and checked
 * before the handler runs. Lookups take no lock, so registration must be finished before requests
 * arrive.
 */
#include "http/router.h"

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "http/percent.h"
#include "http/request_reading.h"
#include "json/error.h"
#include "util/utf8.h"

namespace qw::http {

namespace {

enum class ParamKind { text, i64 };

struct Entry {
  std::string method;
  RouteHandler handler;
  RouteOptions options;
};

// The name and kind describe the segment that leads to `param`, so they sit on the parent and mean
// nothing while `param` is null. A node without entries is only a step towards longer patterns.
struct Node {
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> literals;
  std::unique_ptr<Node> param;
  std::string param_name;
  ParamKind param_kind = ParamKind::text;
  std::vector<Entry> entries;  // registration order
};

// Gives at least one segment: "/" and "" both give one empty segment, "/a/b" gives "a" and "b",
// and "/a/" gives "a" and "", so a trailing slash makes a different route. The views borrow from
// `path`.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// A matched parameter: its raw segment and the node that names it.
struct RawParam {
  std::string_view value;
  const Node* owner;
};

// Depth-first match; literals before the parameter, backing out of a literal branch that leads
// nowhere. Recursion depth is bounded by the deepest registered pattern, not by the input.
const Node* match(const Node& node, const std::vector<std::string_view>& segments,
                  std::size_t index, std::vector<RawParam>& raw_params) {
  // A node without entries counts as a miss, which lets the callers try their parameter branch:
  // with "/a/b" and "/{x}" registered, "/a" backs out of the literal and matches "/{x}".
  if (index == segments.size()) return node.entries.empty() ? nullptr : &node;
  std::string_view segment = segments[index];
  for (const auto& [literal, child] : node.literals) {
    if (literal != segment) continue;
    if (const Node* found = match(*child, segments, index + 1, raw_params)) return found;
  }
  if (node.param && !segment.empty()) {
    raw_params.push_back(RawParam{segment, &node});
    if (const Node* found = match(*node.param, segments, index + 1, raw_params)) return found;
    // Undoes the push, so a failed branch leaves no parameters behind for the next attempt.
    raw_params.pop_back();
  }
  return nullptr;
}

// Optional sign, decimal digits only (leading zeros allowed), within the 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap unnoticed: after
    // 1844674407370955161 a digit 5 still fits 64 bits, while 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative side reaches one further, to 9223372036854775808. That magnitude has no
    // positive int64_t to negate, so the minimum is returned directly.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

Response method_not_allowed(const Node& node) {
  std::string allow;
  for (const Entry& e : node.entries) {
    if (!allow.empty()) allow += ',';
    allow += e.method;
    // HEAD is listed because entry_for answers it from the GET entry: GET and POST give
    // "GET,HEAD,POST".
    if (e.method == "GET") allow += ",HEAD";
  }
  Response r = empty_response(405);
  r.headers.add("allow", std::move(allow));
  return r;
}

}  // namespace

struct Router::Impl {
  Node root;
  RouteHandler fallback;
  std::uint64_t body_limit = 2 * 1024 * 1024;

  // The matched node and the parameters along the way, in path order.
  struct Found {
    const Node* node = nullptr;
    std::vector<RawParam> raw_params;
  };

  Found find(std::string_view path) const {
    Found found;
    found.node = match(root, split_segments(path), 0, found.raw_params);
    return found;
  }

  static const Entry* entry_for(const Node& node, std::string_view method) {
    for (const Entry& e : node.entries) {
      if (e.method == method) return &e;
    }
    // Reached only when no HEAD entry exists, so an explicit one wins whatever the registration
    // order.
    if (method == "HEAD") return entry_for(node, "GET");
    return nullptr;
  }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::add(std::string_view method, std::string_view pattern, RouteHandler handler,
                 RouteOptions options) {
  if (!pattern.starts_with('/')) throw std::logic_error("route pattern must start with /");
  Node* node = &impl_->root;
  for (std::string_view segment : split_segments(pattern)) {
    if (segment.starts_with('{')) {
      if (!segment.ends_with('}')) throw std::logic_error("malformed route parameter");
      std::string_view declared = segment.substr(1, segment.size() - 2);
      ParamKind kind = ParamKind::text;
      if (auto colon = declared.find(':'); colon != std::string_view::npos) {
        if (declared.substr(colon + 1) != "i64") throw std::logic_error("unknown parameter kind");
        kind = ParamKind::i64;
        declared = declared.substr(0, colon);
      }
      if (declared.empty()) throw std::logic_error("unnamed route parameter");
      // Patterns that share a position share this node: "/a/{id}" and "/a/{id}/b" combine, while
      // "/a/{id}" and "/a/{key}/b" throw.
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = declared;
        node->param_kind = kind;
      } else if (node->param_name != declared || node->param_kind != kind) {
        throw std::logic_error("conflicting route parameters at one position");
      }
      node = node->param.get();
      continue;
    }
    Node* child = nullptr;
    for (auto& [literal, next] : node->literals) {
      if (literal == segment) child = next.get();
    }
    if (!child) {
      node->literals.emplace_back(std::string(segment), std::make_unique<Node>());
      child = node->literals.back().second.get();
    }
    node = child;
  }
  for (const Entry& e : node->entries) {
    if (e.method == method) throw std::logic_error("method registered twice on one route");
  }
  node->entries.push_back(Entry{std::string(method), std::move(handler), options});
}

void Router::set_fallback(RouteHandler handler) { impl_->fallback = std::move(handler); }

void Router::set_body_limit(std::uint64_t limit) { impl_->body_limit = limit; }

std::uint64_t Router::body_limit(std::string_view method, std::string_view path) const {
  Impl::Found found = impl_->find(path);
  if (found.node) {
    // HEAD without an entry of its own takes the GET entry's limit; a path whose node lacks the
    // method falls through to the general one.
    if (const Entry* e = Impl::entry_for(*found.node, method); e && e->options.body_limit) {
      return *e->options.body_limit;
    }
  }
  return impl_->body_limit;
}

boost::asio::awaitable<Response> Router::route(Request&& request, std::size_t prefix_length) const {
  std::string_view path = request.path().substr(prefix_length);
  Impl::Found found = impl_->find(path);
  if (!found.node) {
    if (!impl_->fallback) co_return empty_response(404);
    co_return co_await impl_->fallback(std::move(request));
  }
  const Entry* entry = Impl::entry_for(*found.node, request.method);
  if (!entry) co_return method_not_allowed(*found.node);

  std::vector<PathParam> params;
  for (std::size_t i = 0; i < found.raw_params.size(); ++i) {
    const Node& owner = *found.raw_params[i].owner;
    // Decoding comes after matching, so "%2F" cannot split a segment: "/a%2Fb" gives "/{name}" the
    // value "a/b".
    PathParam param{owner.param_name, percent_decode(found.raw_params[i].value), 0};
    if (!util::is_valid_utf8(param.value)) {
      co_return refusal_response({400, "Invalid URL: Invalid UTF-8 in `" + param.name + "`"}, "path");
    }
    if (owner.param_kind == ParamKind::i64) {
      auto number = parse_i64(param.value);
      // The index counts parameters from 0 in path order, not segments: in "/a/{x}/{n:i64}" a bad
      // `n` reports index 1.
      if (!number) {
        co_return refusal_response({400, "Invalid URL: Cannot parse value at index " + std::to_string(i) +
                                             " with value `" + json::messages::debug_quoted(param.value) +
                                             "` to a `i64`"},
                                   "path");
      }
      param.number = *number;
    }
    params.push_back(std::move(param));
  }
  // Set only once every parameter has passed, so a handler never sees a partial list.
  request.params = std::move(params);
  co_return co_await entry->handler(std::move(request));
}

}  // namespace qw::http
