/*
 * Splits a query string into decoded key and value pairs for the record reader in the header, and
 * words that reader's failures as a 400 refusal. Separators are found in the raw text before
 * percent decoding, so an encoded one stays data.
 */
#include "json/query_string.h"

#include "json/utf8.h"

namespace qw::json {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view query) {
  std::vector<FormPair> pairs;
  std::size_t start = 0;
  // A trailing & leaves start equal to the size; the piece is then empty and skipped.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view key = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      // Percent decoding comes before the UTF-8 repair because one character may span several
      // escapes: %C3%A9 is two bytes but one character.
      pairs.push_back(FormPair{utf8_lossy(percent_decode(key)), utf8_lossy(percent_decode(value))});
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string QueryError::text() const {
  if (key) return *key + ": " + message;
  return message;
}

Refusal query_refusal(const QueryError& error) {
  return {400, "Failed to deserialize query string: " + error.text()};
}

}  // namespace qw::json
