#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace qw::http {

// An answer's text kept as a list of pieces of about kPieceBytes instead of one string: it grows
// without the copies (and the doubled reservation) of a growing string, and once handed to the
// server each piece is freed as soon as it is sent, so a large answer costs about its own size at
// its peak and less and less while it goes out.
class PiecedText {
 public:
  static constexpr std::size_t kPieceBytes = 1 << 20;

  void append(std::string_view text);
  // Appends the pieces of `text` as they are, without copying them.
  void append(PiecedText&& text);
  std::uint64_t size() const { return size_; }

  // The pieces in order, the text taken out of this object.
  std::vector<std::string> take_pieces() &&;

 private:
  void close_piece();

  std::vector<std::string> pieces_;
  std::string open_;  // the piece still being filled
  std::uint64_t size_ = 0;
};

// `text` as the body, with Content-Type `content_type` and its Content-Length. A text of one piece
// is answered as a plain body; a longer one goes out piece by piece.
Response pieced_response(std::uint16_t status, std::string content_type, PiecedText text);

}  // namespace qw::http
