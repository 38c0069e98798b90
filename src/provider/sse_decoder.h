#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/provider_error.h"

namespace qw::provider {

// Turns a body, fed in pieces as they arrive, into the data of its server-sent events, by the
// event-stream rules: UTF-8 text, one byte-order mark at the very start ignored, lines ended by
// CRLF, LF or CR (a CR ending one piece and an LF starting the next are one line end), comment
// lines ignored, the "data" lines of an event joined with line feeds, an event ended by a blank
// line and dispatched only when it has data. Event names, ids and retry fields are dropped; an
// event still open when the body ends is never dispatched. A character may be split across
// pieces.
class SseDecoder {
 public:
  struct Failure {
    StreamFailure kind;
    std::string cause;
  };

  // One event's data or one unfinished line may hold this many bytes; past it the body fails as
  // a transport failure instead of exhausting memory.
  static constexpr std::size_t kEventLimit = std::size_t{16} << 20;

  // Appends the data of each event that `bytes` completes to `events`, in order; on a failure,
  // those completed before it. After a failure the decoder must not be fed again.
  std::optional<Failure> feed(std::string_view bytes, std::vector<std::string>& events);
  // The body has ended: fails when it ended inside a character.
  std::optional<Failure> finish() const;

 private:
  void take_text(std::string_view text, std::vector<std::string>& events);
  void end_line(std::vector<std::string>& events);

  std::string tail_;  // the start of a character that the next piece completes
  std::size_t offset_ = 0;  // bytes of the body before tail_
  bool at_start_ = true;
  bool after_cr_ = false;
  std::string line_;
  std::string data_;
};

}  // namespace qw::provider
