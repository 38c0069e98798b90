/*
 * Words a client failure as a fixed phrase for its kind, followed by the request URL when there is
 * one.
 */
#include "provider/client_error.h"

#include <string_view>

namespace qw::provider {

namespace {

std::string_view kind_text(ClientError::Kind kind) {
  switch (kind) {
    case ClientError::Kind::builder: return "builder error";
    case ClientError::Kind::request: return "error sending request";
    case ClientError::Kind::body: return "request or response body error";
    case ClientError::Kind::decode: return "error decoding response body";
    case ClientError::Kind::redirect: return "error following redirect";
  }
  // Reached only by a value outside the enumerators, and worded like `request`, the default kind.
  return "error sending request";
}

}  // namespace

std::string ClientError::text() const {
  std::string out(kind_text(kind));
  if (!url.empty()) out.append(" for url (").append(url).append(")");
  return out;
}

}  // namespace qw::provider
