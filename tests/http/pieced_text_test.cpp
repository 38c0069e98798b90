/*
 * Checks the two forms of answer that pieced_response() makes from a PiecedText: a short text
 * becomes the plain body, while a longer one is streamed with its total length in the headers.
 * drain() runs the stream to its end on a private io_context, so the pieces can be counted and
 * joined for comparison with the text that was appended.
 */
#include "http/pieced_text.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

namespace qw::http {
namespace {

using util::PiecedText;
constexpr std::size_t kPiece = PiecedText::kPieceBytes;

// Every piece the response's stream hands out, in order.
std::vector<std::string> drain(const Response& response) {
  std::vector<std::string> pieces;
  boost::asio::io_context io;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        while (auto piece = co_await response.stream->next()) pieces.push_back(std::move(*piece));
      },
      boost::asio::detached);
  io.run();
  return pieces;
}

TEST(PiecedResponse, PlainForOnePieceAndStreamedWithItsLengthBeyond) {
  PiecedText small;
  small.append("[1,2]");
  Response plain = pieced_response(200, "application/json", std::move(small));
  EXPECT_EQ(plain.body, "[1,2]");
  EXPECT_EQ(plain.stream, nullptr);
  EXPECT_EQ(plain.headers.get("content-type").value_or(""), "application/json");
  EXPECT_FALSE(plain.headers.contains("content-length"));  // the server adds it for plain bodies

  PiecedText empty;
  EXPECT_EQ(pieced_response(200, "application/json", std::move(empty)).body, "");

  PiecedText large;
  std::string want;
  for (char letter : {'x', 'y', 'z'}) {
    // Two such strings do not fit one piece together. All three hold about one and a half pieces
    // of text, which would fill only two if packed tightly; the three pieces expected below show
    // that an appended string is not split to fill up the piece before it.
    std::string part(kPiece / 2 + 1, letter);
    large.append(part);
    want += part;
  }
  Response streamed = pieced_response(201, "application/json", std::move(large));
  EXPECT_EQ(streamed.status, 201);
  EXPECT_TRUE(streamed.body.empty());
  ASSERT_NE(streamed.stream, nullptr);
  EXPECT_EQ(streamed.headers.get("content-length").value_or(""), std::to_string(want.size()));
  std::vector<std::string> pieces = drain(streamed);
  EXPECT_EQ(pieces.size(), 3u);
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  EXPECT_TRUE(joined == want);
}

}  // namespace
}  // namespace qw::http
