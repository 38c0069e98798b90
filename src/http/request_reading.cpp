/*
 * Turns a refusal into its answer and records it first, so that body, query and path refusals all
 * leave the same kind of trace.
 */
#include "http/request_reading.h"

#include <string>

#include "util/log.h"

namespace qw::http {

Response refusal_response(const json::Refusal& refusal, std::string_view kind) {
  util::log_event(util::LogLevel::trace, util::kHttpFrameworkTarget, "request refused",
                  {{"status", std::to_string(refusal.status)},
                   {"body", refusal.text},
                   {"kind", std::string(kind)}});
  return text_response(static_cast<std::uint16_t>(refusal.status), refusal.text);
}

}  // namespace qw::http
