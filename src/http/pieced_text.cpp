/*
 * Turns a text held in pieces into a response, choosing between a plain body and a stream whose
 * length is announced up front.
 */
#include "http/pieced_text.h"

#include <deque>
#include <utility>

namespace qw::http {

namespace {

// Hands the pieces out one by one; each leaves this object when it is asked for.
class PieceSource final : public BodySource {
 public:
  explicit PieceSource(std::vector<std::string> pieces)
      : pieces_(std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end())) {}

  boost::asio::awaitable<std::optional<std::string>> next() override {
    if (pieces_.empty()) co_return std::nullopt;
    // Moved out and popped, so the text's memory passes to the caller and is freed when the caller
    // lets go of it.
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    co_return piece;
  }

 private:
  std::deque<std::string> pieces_;
};

}  // namespace

Response pieced_response(std::uint16_t status, std::string content_type, util::PiecedText text) {
  Response response;
  response.status = status;
  response.headers.add("content-type", std::move(content_type));
  // Read first, because take_pieces consumes `text`.
  const std::uint64_t size = text.size();
  std::vector<std::string> pieces = std::move(text).take_pieces();
  // Without any piece the body stays as constructed.
  if (pieces.size() <= 1) {
    if (!pieces.empty()) response.body = std::move(pieces.front());
    return response;
  }
  response.headers.add("content-length", std::to_string(size));
  response.stream = std::make_shared<PieceSource>(std::move(pieces));
  return response;
}

}  // namespace qw::http
