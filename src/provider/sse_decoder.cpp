/*
 * Decodes a byte stream into server-sent event data, whatever the boundaries of the pieces. Each
 * feed joins the bytes held back last time with the new ones, passes the valid UTF-8 prefix to
 * take_text, and holds back an unfinished character. take_text cuts lines and end_line gathers
 * their data until a blank line completes an event. The finish method belongs after the last feed,
 * to find a character that was never completed.
 */
#include "provider/sse_decoder.h"

#include "provider/utf8_scan.h"

namespace qw::provider {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBodyError = "request or response body error";

std::string utf8_cause(const Utf8Scan& scan, std::size_t offset) {
  // The scan counts from the start of its input, so the offset turns its position into one within
  // the whole body.
  std::size_t index = offset + scan.valid_up_to;
  if (scan.error_length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(index);
  return "invalid utf-8 sequence of " + std::to_string(scan.error_length) + " bytes from index " + std::to_string(index);
}

}  // namespace

std::optional<SseDecoder::Failure> SseDecoder::feed(std::string_view bytes, std::vector<std::string>& events) {
  std::string joined;
  std::string_view input = bytes;
  if (!tail_.empty()) {
    joined = tail_ + std::string(bytes);
    input = joined;
  }
  Utf8Scan scan = scan_utf8(input);
  std::string_view text = input.substr(0, scan.valid_up_to);
  // The valid text is used before a bad byte is reported, so events completed ahead of that byte
  // still reach the caller.
  take_text(text, events);
  if (!scan.complete && scan.error_length != 0) return Failure{StreamFailure::utf8, utf8_cause(scan, offset_)};
  offset_ += text.size();
  tail_ = std::string(input.substr(scan.valid_up_to));
  if (line_.size() > kEventLimit || data_.size() > kEventLimit) {
    return Failure{StreamFailure::transport, std::string(kBodyError)};
  }
  return std::nullopt;
}

std::optional<SseDecoder::Failure> SseDecoder::finish() const {
  if (tail_.empty()) return std::nullopt;
  return Failure{StreamFailure::utf8, utf8_cause(scan_utf8(tail_), offset_)};
}

void SseDecoder::take_text(std::string_view text, std::vector<std::string>& events) {
  if (at_start_ && !text.empty()) {
    at_start_ = false;
    // The mark is a single three-byte character, so even when split across pieces it arrives here
    // whole.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  }
  while (!text.empty()) {
    if (after_cr_) {
      after_cr_ = false;
      if (text.front() == '\n') {
        text.remove_prefix(1);
        continue;
      }
    }
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      line_.append(text);
      return;
    }
    line_.append(text.substr(0, end));
    after_cr_ = text[end] == '\r';
    text.remove_prefix(end + 1);
    end_line(events);
    // Stopping here keeps a following blank line from dispatching and clearing oversized data
    // before feed checks the limit.
    if (line_.size() > kEventLimit || data_.size() > kEventLimit) return;
  }
}

void SseDecoder::end_line(std::vector<std::string>& events) {
  std::string_view line = line_;
  if (line.empty()) {
    if (!data_.empty()) {
      // Only the last line feed goes: "data: a" and "data: b" are held as "a\nb\n" and sent as
      // "a\nb". A lone "data:" holds "\n" and so sends an empty event.
      if (data_.back() == '\n') data_.pop_back();
      events.push_back(std::move(data_));
      data_.clear();
    }
  } else if (line.front() != ':') {
    std::size_t colon = line.find(':');
    std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "data") data_.append(value).push_back('\n');
  }
  // `line`, `field` and `value` are views into line_, so it is cleared only after their last use.
  line_.clear();
}

}  // namespace qw::provider
