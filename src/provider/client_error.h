#pragma once

#include <string>

namespace qw::provider {

// A failure of the model-service HTTP client, worded as the client words it.
struct ClientError {
  enum class Kind { builder, request, body, decode, redirect };
  Kind kind = Kind::request;
  std::string url;  // empty when the failure is not tied to a request URL

  // "builder error", "error sending request", "request or response body error", "error decoding
  // response body" or "error following redirect", then " for url (…)" when the URL is known.
  std::string text() const;
};

}  // namespace qw::provider
