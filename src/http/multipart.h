#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::http {

// The display text of every failure of the multipart reader.
inline constexpr std::string_view kMultipartErrorText = "Error parsing `multipart/form-data` request";
// The framework's plain-text refusal of a request that is not multipart/form-data with a boundary.
inline constexpr std::string_view kMultipartBoundaryRefusal = "Invalid `boundary` for `multipart/form-data` request";

// A failure while reading the parts: 413 when the body passed a limit, 400 when it is not
// well-formed multipart data, 500 when the body stream itself failed.
struct MultipartError {
  std::uint16_t status = 400;
  std::string text{kMultipartErrorText};
};

// One part of a body. `data` points into the body the part was read from. The header texts are
// UTF-8: each ill-formed sequence of the part's headers becomes U+FFFD.
struct MultipartPart {
  std::optional<std::string> name;          // the Content-Disposition "name" parameter
  std::optional<std::string> filename;      // its "filename" parameter
  std::optional<std::string> content_type;  // the Content-Type, when it is a well-formed media type
  std::string_view data;
};

// The boundary of a Content-Type value "multipart/form-data; boundary=…" (type compared without
// regard to ASCII case, the boundary 1 to 70 bytes, quoted or not), or none.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Reads the parts of a collected body one at a time, so that a caller can check each part before
// the rest of the body is looked at. Borrows `body` and `boundary`, which must outlive it.
class MultipartReader {
 public:
  MultipartReader(std::string_view body, std::string_view boundary);
  // The next part, none after the closing delimiter, or the reading failure (status 400) that
  // read_multipart describes. After a failure or the end, every call gives none.
  std::expected<std::optional<MultipartPart>, MultipartError> next();

 private:
  std::string_view body_;
  std::string delimiter_;  // CRLF "--" boundary
  std::size_t position_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

// A part's content as text: the character set is the Content-Type's "charset" parameter, UTF-8
// without one; "utf-16le", "utf-16be" and "utf-16" (little-endian) are known, any other label reads
// as UTF-8. A byte-order mark at the start (EF BB BF, FF FE, FE FF) chooses UTF-8, UTF-16LE or
// UTF-16BE instead and is dropped. Malformed sequences become U+FFFD.
std::string multipart_part_text(const MultipartPart& part);

// Every part of `body`, in order. Text before the first delimiter and after the closing one is
// ignored (RFC 2046); a body without a closing delimiter, a part without the blank line after its
// headers, or a header line without a colon fails with status 400.
std::expected<std::vector<MultipartPart>, MultipartError> read_multipart(std::string_view body,
                                                                         std::string_view boundary);

}  // namespace qw::http
