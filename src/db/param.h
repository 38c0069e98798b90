#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qw::db {

// The contents of a BLOB column as read back.
using Bytes = std::vector<std::uint8_t>;

// Bytes to bind as a BLOB. An empty span is stored as an empty BLOB, never as NULL.
struct Blob {
  std::span<const std::uint8_t> bytes;
};

// One positional statement parameter. Texts and blobs are borrowed: what they refer to must stay
// alive until the statement call that takes the parameter returns (a temporary inside the call's
// braces does). Truth values become 1 or 0, an empty optional becomes NULL. A text that is not
// UTF-8 is bound with each ill-formed sequence as U+FFFD.
class Param {
 public:
  using Value = std::variant<std::monostate, std::string_view, std::int64_t, std::uint64_t, Blob>;

  Param(std::nullopt_t) {}
  Param(std::string_view text) : value_(text) {}
  Param(const std::string& text) : value_(std::string_view(text)) {}
  Param(const char* text) : value_(std::string_view(text)) {}
  Param(Blob blob) : value_(blob) {}

  template <std::integral Integer>
  Param(Integer number) {
    if constexpr (std::same_as<Integer, bool>) {
      value_ = std::int64_t{number ? 1 : 0};
    } else if constexpr (std::signed_integral<Integer>) {
      value_ = static_cast<std::int64_t>(number);
    } else {
      value_ = static_cast<std::uint64_t>(number);
    }
  }

  template <class T>
  Param(const std::optional<T>& maybe) {
    if (maybe) value_ = Param(*maybe).value_;
  }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// The parameters of one statement call, in the order of its "?" marks: a braced list
// (`{id, version}`) or any contiguous range of `Param`.
class ParamList {
 public:
  ParamList() = default;
  ParamList(std::initializer_list<Param> params) : params_(params.begin(), params.size()) {}
  ParamList(std::span<const Param> params) : params_(params) {}
  ParamList(const std::vector<Param>& params) : params_(params) {}

  std::span<const Param> items() const { return params_; }

 private:
  std::span<const Param> params_;
};

}  // namespace qw::db
