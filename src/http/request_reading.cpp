#include "http/request_reading.h"

namespace qw::http {

Response refusal_response(const json::Refusal& refusal) {
  return text_response(static_cast<std::uint16_t>(refusal.status), refusal.text);
}

}  // namespace qw::http
