/*
 * Checks the decoder that turns the bytes of a server-sent event stream into the data of its
 * events or a failure. One table of bodies is decoded whole, split in two at every position and
 * byte by byte, and the outcome must be the same each time, because a network read can end
 * anywhere. decode() feeds the pieces in order and then calls finish(), which reports a character
 * left incomplete at the end.
 */
#include "provider/sse_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw::provider {
namespace {

// Events and failure are compared together: what was complete before a failure must still be
// there.
struct Outcome {
  std::vector<std::string> events;
  std::string failure;  // "" when none; else "kind:cause"

  bool operator==(const Outcome&) const = default;
};

std::string failure_text(const SseDecoder::Failure& f) {
  // A kind that is neither utf8 nor parse is printed as transport.
  std::string_view kind = f.kind == StreamFailure::utf8 ? "utf8" : f.kind == StreamFailure::parse ? "parse" : "transport";
  return std::string(kind) + ":" + f.cause;
}

// Feeds the pieces in order and finishes, stopping at a failure as the stream reader does.
Outcome decode(const std::vector<std::string_view>& pieces) {
  // Each call needs a decoder of its own, since it carries unfinished lines and characters from
  // one piece to the next.
  SseDecoder decoder;
  Outcome out;
  for (std::string_view piece : pieces) {
    if (auto failure = decoder.feed(piece, out.events)) {
      out.failure = failure_text(*failure);
      return out;
    }
  }
  if (auto failure = decoder.finish()) out.failure = failure_text(*failure);
  return out;
}

// GoogleTest finds this through the namespace of Outcome, so it must stay beside that type.
void PrintTo(const Outcome& o, std::ostream* os) {
  for (const auto& e : o.events) *os << "[" << e << "]";
  *os << " failure=" << o.failure;
}

struct Case {
  std::string_view name;
  std::string_view body;
  Outcome want;
};

// Byte positions in failures count from the start of the body, not of the piece: "data: a\n\n" is
// 9 bytes and "data: " is 6, so the bad byte is at 15. A "data" line without a colon adds an empty
// line, hence the final \n in "a\nb\n". A second byte-order mark becomes part of the field name,
// so that line is no data field.
const Case kCases[] = {
    {"one event", "data: a\n\n", {{"a"}, ""}},
    {"CRLF and CR line ends", "data: a\r\n\r\ndata: b\r\rdata: c\n\n", {{"a", "b", "c"}, ""}},
    {"data lines joined", "data: a\ndata:b\ndata\n\n", {{"a\nb\n"}, ""}},
    {"one space removed only", "data:  two\n\n", {{" two"}, ""}},
    {"fields and comments dropped", ": hi\nevent: x\nid: 1\nretry: 5\ndata: y\n\n", {{"y"}, ""}},
    {"event without data not dispatched", "event: ping\n\ndata: z\n\n", {{"z"}, ""}},
    {"empty data dispatched", "data:\n\n", {{""}, ""}},
    {"byte-order mark at start", "\xEF\xBB\xBF" "data: m\n\n", {{"m"}, ""}},
    {"second byte-order mark kept", "\xEF\xBB\xBF\xEF\xBB\xBF" "data: m\n\n", {{}, ""}},
    {"incomplete last event dropped", "data: a\n\ndata: b\n", {{"a"}, ""}},
    {"multi-byte characters", "data: 中文é\n\n", {{"中文é"}, ""}},
    {"invalid byte", "data: a\n\ndata: \xff\n\n", {{"a"}, "utf8:invalid utf-8 sequence of 1 bytes from index 15"}},
    {"surrogate", "data: \xED\xA0\x80\n\n", {{}, "utf8:invalid utf-8 sequence of 1 bytes from index 6"}},
    {"cut character at end", "data: a\n\n\xE4\xB8", {{"a"}, "utf8:incomplete utf-8 byte sequence from index 9"}},
};

TEST(SseDecoder, WholeBody) {
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode({c.body}), c.want);
  }
}

TEST(SseDecoder, SplitAtEveryBytePosition) {
  for (const Case& c : kCases) {
    // The end position is included, so an empty first piece and an empty last piece are tried too.
    for (std::size_t at = 0; at <= c.body.size(); ++at) {
      SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(at));
      EXPECT_EQ(decode({c.body.substr(0, at), c.body.substr(at)}), c.want);
    }
  }
}

TEST(SseDecoder, OneByteAtATime) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < c.body.size(); ++i) bytes.push_back(c.body.substr(i, 1));
    EXPECT_EQ(decode(bytes), c.want);
  }
}

TEST(SseDecoder, CrAtPieceEndAndLfAtNextStartAreOneLineEnd) {
  // Were they two line ends, the blank line between would dispatch "a" and "b" apart.
  EXPECT_EQ(decode({"data: a\r", "\ndata: b\r", "\n\r", "\n"}), (Outcome{{"a\nb"}, ""}));
}

TEST(SseDecoder, EventOverTheLimitIsATransportFailure) {
  // No line end follows, so the limit has to apply to a line that is still unfinished.
  std::string line = "data: " + std::string(SseDecoder::kEventLimit, 'x');
  EXPECT_EQ(decode({line}).failure, "transport:request or response body error");
  std::string lines;
  std::string piece = "data: " + std::string(1 << 20, 'y') + "\n";
  // Each line is about 1 MiB and no blank line comes between them, so it is their sum that passes
  // the limit.
  for (int i = 0; i < 17; ++i) lines += piece;
  EXPECT_EQ(decode({lines}).failure, "transport:request or response body error");
  EXPECT_EQ(decode({std::string(1 << 20, 'z') + "\n\n"}).failure, "");
}

}  // namespace
}  // namespace qw::provider
