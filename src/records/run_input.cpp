/*
 * Turns HTTP request bodies into typed inputs, one function for each body type. The functions
 * differ only in the type they name: content type and body go unchanged to json::read_json_body,
 * and the describe_json overload of that type settles which keys are needed. The caller gets
 * either a whole input or a refusal to answer with.
 */
#include "records/run_input.h"

#include "json/request_body.h"

namespace qw::records {

// A missing content type is passed on as it is, with no default put in its place.
std::expected<RunInput, json::Refusal> parse_run_input_body(std::optional<std::string_view> content_type,
                                                            std::string_view body) {
  return json::read_json_body<RunInput>(content_type, body);
}
std::expected<PlaceInput, json::Refusal> parse_place_input_body(std::optional<std::string_view> content_type,
                                                                std::string_view body) {
  return json::read_json_body<PlaceInput>(content_type, body);
}
std::expected<EditInput, json::Refusal> parse_edit_input_body(std::optional<std::string_view> content_type,
                                                              std::string_view body) {
  return json::read_json_body<EditInput>(content_type, body);
}
// The expected revisions are only parsed here; comparing them with the stored ones is left to the
// caller.
std::expected<ApplyInput, json::Refusal> parse_apply_input_body(std::optional<std::string_view> content_type,
                                                                std::string_view body) {
  return json::read_json_body<ApplyInput>(content_type, body);
}
std::expected<RejectInput, json::Refusal> parse_reject_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body) {
  return json::read_json_body<RejectInput>(content_type, body);
}
std::expected<RevertInput, json::Refusal> parse_revert_input_body(std::optional<std::string_view> content_type,
                                                                  std::string_view body) {
  return json::read_json_body<RevertInput>(content_type, body);
}

}  // namespace qw::records
