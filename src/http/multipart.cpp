#include "http/multipart.h"

#include <utility>

#include "http/message.h"
#include "json/utf8.h"
#include "util/utf8.h"

namespace qw::http {

namespace {

constexpr std::string_view kCrlf = "\r\n";

std::unexpected<MultipartError> malformed() { return std::unexpected(MultipartError{}); }

bool is_token_char(char c) {
  if (c <= 32 || c >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_token_char(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A parameter value: a quoted string or a token. Browsers send a file name's backslashes as they
// are (a Windows path "dir\sub.md" included) and percent-encode only '"', CR and LF, so inside the
// quotes a backslash stands for itself; only \" is taken as an escaped quote.
std::optional<std::string> take_value(std::string_view& s) {
  if (s.empty() || s.front() != '"') {
    std::string_view token = take_token(s);
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  std::string value;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
      value += s[++i];
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return value;
    } else {
      value += s[i];
    }
  }
  return std::nullopt;
}

struct Parameter {
  std::string name;
  std::string value;
};

// The "; name=value" list after a header's main value. None when it is not well formed.
std::optional<std::vector<Parameter>> parse_parameters(std::string_view s) {
  std::vector<Parameter> parameters;
  for (s = trim(s); !s.empty(); s = trim(s)) {
    if (s.front() != ';') return std::nullopt;
    s = trim(s.substr(1));
    if (s.empty()) break;
    std::string_view name = take_token(s);
    s = trim(s);
    if (name.empty() || s.empty() || s.front() != '=') return std::nullopt;
    s = trim(s.substr(1));
    auto value = take_value(s);
    if (!value) return std::nullopt;
    parameters.push_back({std::string(name), std::move(*value)});
  }
  return parameters;
}

const Parameter* find_parameter(const std::vector<Parameter>& parameters, std::string_view name) {
  for (const Parameter& p : parameters) {
    if (iequals(p.name, name)) return &p;
  }
  return nullptr;
}

// A media type is kept only as a header can carry it back when the asset is served: visible ASCII
// (a parameter quoted around other bytes would make the asset unservable).
bool is_media_type(std::string_view value) {
  for (char c : value) {
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  }
  std::string_view rest = value;
  if (take_token(rest).empty() || rest.empty() || rest.front() != '/') return false;
  rest.remove_prefix(1);
  if (take_token(rest).empty()) return false;
  return parse_parameters(rest).has_value();
}

void read_disposition(std::string_view value, MultipartPart& part) {
  std::string_view rest = trim(value);
  if (take_token(rest).empty()) return;
  auto parameters = parse_parameters(rest);
  if (!parameters) return;
  if (const Parameter* name = find_parameter(*parameters, "name")) part.name = name->value;
  if (const Parameter* filename = find_parameter(*parameters, "filename")) part.filename = filename->value;
}

// The header block of one part, without its final blank line. Its texts are kept as UTF-8:
// browsers send a file name's bytes as they are, so a block that is not UTF-8 is read with each
// ill-formed sequence as U+FFFD (quotes, separators and line ends are ASCII and stay where they are).
std::expected<MultipartPart, MultipartError> read_part_headers(std::string_view block) {
  std::string repaired;
  if (!util::is_valid_utf8(block)) repaired = json::utf8_lossy(block);
  std::string_view headers = repaired.empty() ? block : std::string_view(repaired);
  MultipartPart part;
  while (!headers.empty()) {
    std::size_t end = headers.find(kCrlf);
    std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + kCrlf.size());
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return malformed();
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "content-disposition")) {
      read_disposition(value, part);
    } else if (iequals(name, "content-type") && is_media_type(value)) {
      part.content_type = std::string(value);
    }
  }
  return part;
}

enum class TextEncoding { utf8, utf16le, utf16be };

TextEncoding declared_encoding(const std::optional<std::string>& content_type) {
  if (!content_type) return TextEncoding::utf8;
  std::string_view rest = *content_type;
  std::size_t semicolon = rest.find(';');
  if (semicolon == std::string_view::npos) return TextEncoding::utf8;
  auto parameters = parse_parameters(rest.substr(semicolon));
  const Parameter* charset = parameters ? find_parameter(*parameters, "charset") : nullptr;
  if (charset == nullptr) return TextEncoding::utf8;
  std::string_view label = trim(charset->value);
  if (iequals(label, "utf-16le") || iequals(label, "utf-16")) return TextEncoding::utf16le;
  if (iequals(label, "utf-16be")) return TextEncoding::utf16be;
  return TextEncoding::utf8;
}

// UTF-16 as UTF-8; an unpaired surrogate or a lone last byte becomes U+FFFD.
std::string utf16_lossy(std::string_view bytes, bool big_endian) {
  auto unit = [&](std::size_t i) -> char16_t {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  };
  std::string text;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        json::append_utf8(text, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        i += 2;
        continue;
      }
    }
    json::append_utf8(text, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : char32_t{u});
  }
  if (i < bytes.size()) json::append_utf8(text, 0xFFFD);
  return text;
}

}  // namespace

std::string multipart_part_text(const MultipartPart& part) {
  std::string_view data = part.data;
  if (data.starts_with("\xEF\xBB\xBF")) return json::utf8_lossy(data.substr(3));
  if (data.starts_with("\xFF\xFE")) return utf16_lossy(data.substr(2), false);
  if (data.starts_with("\xFE\xFF")) return utf16_lossy(data.substr(2), true);
  switch (declared_encoding(part.content_type)) {
    case TextEncoding::utf16le:
      return utf16_lossy(data, false);
    case TextEncoding::utf16be:
      return utf16_lossy(data, true);
    case TextEncoding::utf8:
      break;
  }
  return json::utf8_lossy(data);
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  std::string_view rest = trim(content_type);
  std::size_t semicolon = rest.find(';');
  if (!iequals(trim(rest.substr(0, semicolon)), "multipart/form-data") || semicolon == std::string_view::npos) {
    return std::nullopt;
  }
  auto parameters = parse_parameters(rest.substr(semicolon));
  if (!parameters) return std::nullopt;
  const Parameter* boundary = find_parameter(*parameters, "boundary");
  // RFC 2046 section 5.1.1: 1 to 70 characters.
  if (boundary == nullptr || boundary->value.empty() || boundary->value.size() > 70) return std::nullopt;
  return boundary->value;
}

MultipartReader::MultipartReader(std::string_view body, std::string_view boundary)
    : body_(body), delimiter_(std::string(kCrlf) + "--" + std::string(boundary)) {}

std::expected<std::optional<MultipartPart>, MultipartError> MultipartReader::next() {
  if (finished_) return std::nullopt;
  // Any failure ends the reading.
  finished_ = true;
  if (!started_) {
    std::string_view dash_boundary = std::string_view(delimiter_).substr(kCrlf.size());
    if (body_.starts_with(dash_boundary)) {
      position_ = dash_boundary.size();
    } else {
      std::size_t first = body_.find(delimiter_);
      if (first == std::string_view::npos) return malformed();
      position_ = first + delimiter_.size();
    }
    started_ = true;
  }
  std::string_view after = body_.substr(position_);
  if (after.starts_with("--")) return std::nullopt;
  // Transport padding (white space) may follow a delimiter before its line break.
  std::size_t line_end = after.find(kCrlf);
  if (line_end == std::string_view::npos || !trim(after.substr(0, line_end)).empty()) return malformed();
  std::size_t position = position_ + line_end + kCrlf.size();
  std::size_t headers_end;
  if (body_.substr(position).starts_with(kCrlf)) {
    headers_end = position;
  } else {
    headers_end = body_.find("\r\n\r\n", position);
    if (headers_end == std::string_view::npos) return malformed();
  }
  auto part = read_part_headers(body_.substr(position, headers_end - position));
  if (!part) return std::unexpected(part.error());
  std::size_t data_start = headers_end == position ? position + kCrlf.size() : headers_end + 2 * kCrlf.size();
  std::size_t data_end = body_.find(delimiter_, data_start);
  if (data_end == std::string_view::npos) return malformed();
  part->data = body_.substr(data_start, data_end - data_start);
  position_ = data_end + delimiter_.size();
  finished_ = false;
  return std::move(*part);
}

std::expected<std::vector<MultipartPart>, MultipartError> read_multipart(std::string_view body,
                                                                         std::string_view boundary) {
  MultipartReader reader(body, boundary);
  std::vector<MultipartPart> parts;
  while (true) {
    auto part = reader.next();
    if (!part) return std::unexpected(part.error());
    if (!*part) return parts;
    parts.push_back(std::move(**part));
  }
}

}  // namespace qw::http
