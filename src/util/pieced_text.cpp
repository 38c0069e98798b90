#include "util/pieced_text.h"

#include <algorithm>
#include <span>
#include <utility>

namespace qw::util {

void PiecedText::append(std::string_view text) {
  size_ += text.size();
  if (!open_.empty() && open_.size() + text.size() > kPieceBytes) close_piece();
  if (text.size() >= kPieceBytes) {
    pieces_.emplace_back(text);  // exactly its own size, copied once
    return;
  }
  open_ += text;
}

void PiecedText::append(PiecedText&& text) {
  if (!open_.empty()) pieces_.push_back(std::move(open_));
  open_ = std::string();
  size_ += text.size_;
  for (std::string& piece : std::move(text).take_pieces()) pieces_.push_back(std::move(piece));
}

namespace {

// Calls `visit(piece, first, count)` for each piece, in order, that holds part of
// [offset, offset + length).
template <typename Visit>
void visit_range(std::span<const std::string> pieces, const std::string& open, std::uint64_t offset, std::uint64_t length,
                 Visit visit) {
  auto take = [&](const std::string& piece) {
    if (length == 0) return;
    if (offset >= piece.size()) {
      offset -= piece.size();
      return;
    }
    const std::size_t count = std::min<std::uint64_t>(piece.size() - offset, length);
    visit(piece, static_cast<std::size_t>(offset), count);
    offset = 0;
    length -= count;
  };
  for (const std::string& piece : pieces) take(piece);
  take(open);
}

}  // namespace

std::string PiecedText::slice(std::uint64_t offset, std::uint64_t length) const {
  std::string out;
  out.reserve(length);
  visit_range(std::span(pieces_), open_, offset, length,
              [&](const std::string& piece, std::size_t first, std::size_t count) { out.append(piece, first, count); });
  return out;
}

void PiecedText::close_piece() {
  pieces_.push_back(std::move(open_));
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
