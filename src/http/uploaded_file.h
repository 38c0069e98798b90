#pragma once

#include <string>

namespace qw::http {

// One file read from a multipart body, owned by the caller.
struct UploadedFile {
  std::string filename;    // as the part declared it (UTF-8, see MultipartPart); "document.txt" without one
  std::string media_type;  // the part's Content-Type; "application/octet-stream" without one
  std::string bytes;       // the part's whole content, possibly empty
};

}  // namespace qw::http
