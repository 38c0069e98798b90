#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// A read-only compound file (the OLE2 container of XLS, PPT and DOC) over bytes held by the
// caller. Every sector chain is checked as it is followed: a chain that runs into a sector it
// already visited, leaves the file or ends before the stream's size fails instead of looping or
// reading past the end; no size the file declares sizes an allocation before it is checked against
// the bytes present. Not thread-safe: one reader per thread.
class CompoundFile {
 public:
  // Opens the container, or gives a text saying why the bytes are not one.
  // REQUIRES: `bytes` outlives the reader.
  static std::expected<CompoundFile, std::string> open(std::string_view bytes);

  CompoundFile(CompoundFile&&) noexcept;
  CompoundFile& operator=(CompoundFile&&) noexcept;
  ~CompoundFile();

  // The names of the streams directly inside the root storage, in directory order.
  std::vector<std::string> stream_names() const;

  // Whether the root storage holds a stream of this name; names compare case-insensitively
  // (ASCII), as the format asks.
  bool contains(std::string_view name) const;

  // The whole content of the stream of this name directly inside the root storage.
  std::expected<std::string, std::string> read_stream(std::string_view name) const;

  // The whole content of the stream of this name inside the storage `storage` that lies directly
  // inside the root storage (names compare as above).
  std::expected<std::string, std::string> read_stream_in_storage(std::string_view storage,
                                                                 std::string_view name) const;

 private:
  struct Impl;
  explicit CompoundFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether the bytes begin with the compound file signature D0 CF 11 E0 A1 B1 1A E1.
bool has_compound_file_signature(std::string_view bytes);

}  // namespace qw::convert
