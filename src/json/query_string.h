#pragma once

#include <bitset>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec_variant.h"
#include "json/refusal.h"

// Query strings (application/x-www-form-urlencoded) read into flat records: text, booleans,
// integers, unit enumerations and optional ones of these.
namespace qw::json {

struct FormPair {
  std::string key;
  std::string value;
};

// Pairs split at "&" (empty pieces skipped), each at its first "=" (none: empty value); "+" is a
// space, "%" and two hex digits a byte, and the bytes are UTF-8 with bad sequences as U+FFFD.
std::vector<FormPair> parse_form_urlencoded(std::string_view query);

struct QueryError {
  std::optional<std::string> key;  // the parameter whose value failed; none for a missing or repeated key
  std::string message;

  std::string text() const;
};

// Keys are matched byte for byte; unknown keys are skipped; a member given twice fails with
// "duplicate field", and after the last pair the first required member not given with
// "missing field". Failures carry no position.
template <RecordType T>
std::expected<T, QueryError> from_query_string(std::string_view query) {
  constexpr const auto& d = description<T>;
  T out{};
  std::bitset<std::remove_cvref_t<decltype(d)>::size> seen;
  for (const FormPair& pair : parse_form_urlencoded(query)) {
    int index = detail::match_key(d, pair.key);
    if (index < 0) continue;
    std::size_t i = static_cast<std::size_t>(index);
    if (seen[i]) return std::unexpected(QueryError{std::nullopt, messages::duplicate_field(pair.key)});
    seen.set(i);
    std::string message;
    bool ok = detail::with_field(d, i, [&](const auto& f) {
      return Codec<detail::member_of<decltype(f)>>::read_query(pair.value, out.*(f.member), message);
    });
    if (!ok) return std::unexpected(QueryError{pair.key, std::move(message)});
  }
  std::string missing;
  detail::settle_missing(d, seen, [&](std::string m) {
    missing = std::move(m);
    return false;
  });
  if (!missing.empty()) return std::unexpected(QueryError{std::nullopt, std::move(missing)});
  return out;
}

// 400 "Failed to deserialize query string: " and the failure's text.
Refusal query_refusal(const QueryError& error);

// The query text after "?", none when the URL has no "?" (the empty query).
template <RecordType T>
std::expected<T, Refusal> read_query(std::optional<std::string_view> query) {
  auto value = from_query_string<T>(query.value_or(std::string_view{}));
  if (!value) return std::unexpected(query_refusal(value.error()));
  return std::move(*value);
}

}  // namespace qw::json
