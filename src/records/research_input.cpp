/*
 * Reads the bodies of relation and review requests through one shared body reader, each by its own
 * record description.
 */
#include "records/research_input.h"

#include "json/request_body.h"

namespace qw::records {

std::expected<RelationInput, json::Refusal> parse_relation_input_body(std::optional<std::string_view> content_type,
                                                                      std::string_view body) {
  return json::read_json_body<RelationInput>(content_type, body);
}
std::expected<ReviewInput, json::Refusal> parse_review_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body) {
  // The description only requires `confirmed` to be present, so false is returned as read.
  return json::read_json_body<ReviewInput>(content_type, body);
}

}  // namespace qw::records
