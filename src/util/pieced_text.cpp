/*
 * Gathers appended text into a list of finished pieces plus one open piece at the end. Small texts
 * are copied into the open piece, while large ones become pieces of their own. The open piece must
 * be closed before any later piece is added, or the order of the text would break.
 */
#include "util/pieced_text.h"

#include <algorithm>
#include <utility>

namespace qw::util {

void PiecedText::append(std::string_view text) {
  size_ += text.size();
  // With 1,000,000 bytes open, adding 100,000 would pass 1,048,576, so the open piece is closed
  // first. A text of kPieceBytes or more always closes a non-empty one.
  if (!open_.empty() && open_.size() + text.size() > kPieceBytes) close_piece();
  if (text.size() >= kPieceBytes) {
    pieces_.emplace_back(text);  // exactly its own size, copied once
    return;
  }
  open_ += text;
}

void PiecedText::append_owned(std::string&& text) {
  if (text.size() < kPieceBytes) return append(std::string_view(text));
  size_ += text.size();
  if (!open_.empty()) close_piece();
  pieces_.push_back(std::move(text));
}

void PiecedText::append(PiecedText&& text) {
  if (!open_.empty()) pieces_.push_back(std::move(open_));
  open_ = std::string();
  // Read before take_pieces, which sets the other size to zero.
  size_ += text.size_;
  for (std::string& piece : std::move(text).take_pieces()) pieces_.push_back(std::move(piece));
}

std::string PiecedText::slice(std::uint64_t offset, std::uint64_t length) const {
  std::string out;
  out.reserve(length);
  // `offset` counts from the start of the current piece. With two pieces of 10 bytes, slice(8, 5)
  // takes 2 from the first, then 3 from the start of the second.
  auto take = [&](const std::string& piece) {
    if (length == 0) return;
    if (offset >= piece.size()) {
      offset -= piece.size();
      return;
    }
    const std::size_t count = std::min<std::uint64_t>(piece.size() - offset, length);
    out.append(piece, static_cast<std::size_t>(offset), count);
    offset = 0;
    length -= count;
  };
  for (const std::string& piece : pieces_) take(piece);
  take(open_);
  return out;
}

void PiecedText::close_piece() {
  pieces_.push_back(std::move(open_));
  // A moved-from string has unspecified content, so a fresh one replaces it.
  open_ = std::string();
  // A second piece means a large text: fill the next ones in place, without regrowing.
  open_.reserve(kPieceBytes);
}

std::vector<std::string> PiecedText::take_pieces() && {
  if (!open_.empty()) pieces_.push_back(std::move(open_));
  size_ = 0;
  return std::move(pieces_);
}

}  // namespace qw::util
