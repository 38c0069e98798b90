#include "util/pieced_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw::util {
namespace {

constexpr std::size_t kPiece = PiecedText::kPieceBytes;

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

// Slices cross piece edges, the still open piece included, and give exactly the bytes asked for.
TEST(PiecedText, SlicesAcrossPieces) {
  std::string want;
  auto make = [&want] {
    PiecedText text;
    want.clear();
    for (char letter : {'a', 'b', 'c'}) {
      std::string part(kPiece - 3, letter);
      text.append(part);
      want += part;
    }
    text.append("tail");
    want += "tail";
    return text;
  };
  const std::uint64_t size = make().size();
  struct Case {
    std::uint64_t offset, length;
  };
  const Case kCases[] = {{0, 0},       {0, 5},      {kPiece - 6, 10}, {kPiece - 3, kPiece - 3}, {2 * kPiece - 8, kPiece + 2},
                         {size - 4, 4}, {size - 6, 6}, {5, size - 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    PiecedText text = make();
    EXPECT_TRUE(text.slice(c.offset, c.length) == want.substr(c.offset, c.length));
  }
}

}  // namespace
}  // namespace qw::util
