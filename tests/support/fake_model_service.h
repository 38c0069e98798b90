#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw::test {

// One request as the fake model service received it.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
  std::string body;
  std::string head;  // the request line and headers, byte for byte, up to the blank line

  // The value of the first header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// What the fake service answers to one request.
struct ScriptedAnswer {
  // How the body's end is told: Content-Length, chunked encoding, or closing the connection.
  enum class Framing { length, chunked, close };
  // After the pieces: end the body properly; close before the body is complete (the length or
  // the last chunk never comes); reset the connection; or keep it open and silent until the
  // client goes away.
  enum class Ending { complete, close, reset, stall };

  struct Piece {
    std::string bytes;
    std::chrono::milliseconds delay{0};  // before this piece is written
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<Piece> pieces;
  Framing framing = Framing::length;
  Ending ending = Ending::complete;
  std::chrono::milliseconds head_delay{0};  // before anything is written

  // A whole JSON body with its length.
  static ScriptedAnswer json(int status, std::string body);
  // A chunked "text/event-stream" body whose pieces are `pieces`, written as given.
  static ScriptedAnswer event_stream(std::vector<std::string> pieces, std::chrono::milliseconds gap = {});
  // A redirect to `location`.
  static ScriptedAnswer redirect(int status, std::string location);

  ScriptedAnswer& then(std::string bytes, std::chrono::milliseconds delay = {});
  ScriptedAnswer& header(std::string name, std::string value);
  ScriptedAnswer& ending_with(Ending e);
  ScriptedAnswer& framed(Framing f);
};

// A model service on 127.0.0.1 and a free port: it records every request and plays the scripted
// answers in order (then the fallback, by default 500 {"error":{"message":"no scripted answer"}}).
// Connections are kept alive unless an answer ends them. It notices a client that goes away while
// an answer is still being written, delayed or held. Thread-safe.
class FakeModelService {
 public:
  FakeModelService();
  ~FakeModelService();
  FakeModelService(const FakeModelService&) = delete;
  FakeModelService& operator=(const FakeModelService&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>".
  std::string base_url() const;

  void enqueue(ScriptedAnswer answer);
  // Answers every request that finds the queue empty.
  void set_fallback(ScriptedAnswer answer);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // True once `count` requests have arrived, false on timeout.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Clients that closed or reset their connection before the answer was complete.
  std::size_t clients_gone() const;
  // True once `count` clients have gone that way, false on timeout.
  bool wait_clients_gone(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::test
