#pragma once

#include <filesystem>
#include <string>

#include "http/message.h"

namespace qw::http {

// Serves the files below one folder, answering GET and HEAD. A request path that names no file
// (or would leave the folder) is answered with the folder's "index.html" and status 404, so a
// browser application can handle its own paths; without "index.html" the 404 has an empty body.
// Nothing is checked when it is made: a missing folder shows as 404 answers.
class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);

  // Answers `request` by its path: 405 with Allow "GET,HEAD" for other methods; 200 with the file
  // (content type from its extension, length, modification time, byte ranges accepted); 304 for
  // a satisfied If-Modified-Since; 412 for a failed If-Unmodified-Since; 206 for one byte range,
  // 416 for an unsatisfiable one or several; 307 to the path with "/" added for a folder named
  // without it. Files are streamed in 64 KiB pieces; one of a single piece is read at once into
  // the body.
  Response answer(const Request& request) const;

 private:
  std::filesystem::path root_;
  std::string prefix_;  // `root_` ending in "/", so that a file's path is one concatenation
};

}  // namespace qw::http
