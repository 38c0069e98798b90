/*
 * Turns a multipart upload request into one file held in memory, in two steps. The boundary comes
 * first and needs only the headers; the collected body is then split with it. A failure in the
 * first step is a finished Response, one in the second an ApiError for the caller to render.
 */
#include "http/single_upload.h"

#include <optional>
#include <utility>

#include "http/multipart.h"
#include "http/request_reading.h"

namespace qw::http {

namespace {

constexpr std::string_view kFilePartName = "file";
constexpr std::string_view kDefaultFilename = "document.txt";
constexpr std::string_view kDefaultMediaType = "application/octet-stream";
constexpr std::string_view kMissingFileMessage = "缺少 file 字段";
constexpr std::string_view kSecondFileMessage = "每次导入一个文件";

std::unexpected<error::ApiError> multipart_failure(std::uint16_t status) {
  return std::unexpected(error::api_error_from_multipart(status, kMultipartErrorText));
}

}  // namespace

std::expected<std::string, Response> read_multipart_boundary(const Request& request) {
  std::optional<std::string_view> content_type = request.headers.get("content-type");
  std::optional<std::string> boundary = content_type ? multipart_boundary(*content_type) : std::nullopt;
  if (!boundary) {
    return std::unexpected(refusal_response(json::Refusal{400, std::string(kMultipartBoundaryRefusal)}, "body"));
  }
  return std::move(*boundary);
}

std::expected<UploadedFile, error::ApiError> read_single_upload(Request& request, std::string_view boundary) {
  // Checked before parsing: such a body is not whole, and parsing it could report a malformed
  // upload instead of the real cause.
  if (request.body_state == BodyState::over_limit) return multipart_failure(413);
  if (request.body_state == BodyState::failed) return multipart_failure(500);
  auto parts = read_multipart(request.body, boundary);
  if (!parts) return multipart_failure(parts.error().status);
  std::optional<UploadedFile> kept;
  for (MultipartPart& part : *parts) {
    if (part.name != kFilePartName) continue;
    // Failing here leaves the request's body in place, since only success releases it.
    if (kept) return std::unexpected(error::api_error_invalid_input(kSecondFileMessage));
    // The defaults replace only an absent value; a filename that is present but empty stays empty.
    kept = UploadedFile{part.filename ? std::move(*part.filename) : std::string(kDefaultFilename),
                        part.content_type ? std::move(*part.content_type) : std::string(kDefaultMediaType),
                        std::string(part.data)};
  }
  if (!kept) return std::unexpected(error::api_error_invalid_input(kMissingFileMessage));
  // The file now holds its own copy; the body goes, so the upload is in memory once.
  std::string().swap(request.body);
  return std::move(*kept);
}

}  // namespace qw::http
