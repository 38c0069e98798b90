#pragma once

#include <expected>
#include <string>

#include "error/api_error.h"
#include "http/message.h"
#include "http/uploaded_file.h"

namespace qw::http {

// The boundary of a multipart/form-data request, or the framework's plain-text refusal (400
// "Invalid `boundary` for `multipart/form-data` request") for any other request.
std::expected<std::string, Response> read_multipart_boundary(const Request& request);

// The one part named exactly "file" of the request's multipart body. Parts of other names are
// skipped, and the body is read to its end even after the file was found. Fails with
// api_error_from_multipart for a body over the route's limit (413, whatever the parts held), a
// failed body stream (500) or a malformed body (400); then with 422 "每次导入一个文件" for a
// second "file" part, or 422 "缺少 file 字段" when there is none. On success the request's body is
// released: the file holds the only copy of its bytes.
std::expected<UploadedFile, error::ApiError> read_single_upload(Request& request, std::string_view boundary);

}  // namespace qw::http
