#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw::util {

// A large text kept as a list of pieces of about kPieceBytes instead of one string: it grows
// without the copies (and the doubled reservation) of a growing string, and whoever sends it can
// free each piece once it is gone, so a large text costs about its own size at its peak.
class PiecedText {
 public:
  static constexpr std::size_t kPieceBytes = 1 << 20;

  void append(std::string_view text);
  // Appends `text`, kept as a piece of its own without a copy when it fills a piece or more.
  void append_owned(std::string&& text);
  // Appends the pieces of `text` as they are, without copying them.
  void append(PiecedText&& text);
  std::uint64_t size() const { return size_; }

  // A copy of `length` bytes from `offset` on. REQUIRES: offset + length <= size().
  std::string slice(std::uint64_t offset, std::uint64_t length) const;

  // The pieces in order, the text taken out of this object.
  std::vector<std::string> take_pieces() &&;

 private:
  void close_piece();

  std::vector<std::string> pieces_;
  std::string open_;  // the piece still being filled
  std::uint64_t size_ = 0;
};

}  // namespace qw::util
