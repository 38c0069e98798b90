#pragma once

#include <cstdint>
#include <string>

#include "http/message.h"
#include "util/pieced_text.h"

namespace qw::http {

// `text` as the body, with Content-Type `content_type` and its Content-Length. A text of one piece
// is answered as a plain body; a longer one goes out piece by piece, each freed once it is sent.
Response pieced_response(std::uint16_t status, std::string content_type, util::PiecedText text);

}  // namespace qw::http
