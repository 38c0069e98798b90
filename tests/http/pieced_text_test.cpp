#include "http/pieced_text.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

namespace qw::http {
namespace {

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

TEST(PiecedText, PiecesJoinToTheTextAndStayNearTheirSize) {
  struct Case {
    const char* name;
    std::vector<std::size_t> appends;  // sizes of the appended texts
    std::size_t pieces;
  };
  const Case kCases[] = {
      {"small texts share a piece", {10, 20, 30}, 1},
      {"a text that would overflow the piece starts the next", {kPiece - 5, 10}, 2},
      {"a text of a piece or more is a piece of its own", {3, kPiece + 7, 4}, 3},
      {"exactly a piece", {kPiece}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PiecedText text;
    std::string want;
    for (std::size_t append_idx = 0; append_idx < c.appends.size(); ++append_idx) {
      std::string part(c.appends[append_idx], static_cast<char>('a' + append_idx));
      text.append(part);
      want += part;
    }
    EXPECT_EQ(text.size(), want.size());
    std::vector<std::string> pieces = std::move(text).take_pieces();
    EXPECT_EQ(pieces.size(), c.pieces);
    std::string joined;
    for (const std::string& piece : pieces) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
    }
    EXPECT_TRUE(joined == want);
  }
}

TEST(PiecedText, AppendsAnotherTextsPiecesInPlace) {
  PiecedText inner;
  inner.append("[");
  inner.append(std::string(kPiece, 'i'));
  inner.append("]");
  PiecedText outer;
  outer.append("{\"a\":");
  outer.append(std::move(inner));
  outer.append("}");
  const std::string want = "{\"a\":[" + std::string(kPiece, 'i') + "]}";
  EXPECT_EQ(outer.size(), want.size());
  std::string joined;
  for (const std::string& piece : std::move(outer).take_pieces()) joined += piece;
  EXPECT_TRUE(joined == want);
}

TEST(PiecedText, ResponseIsPlainForOnePieceAndStreamedWithItsLengthBeyond) {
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
