/*
 * Turns the parsed answer of a canvas run into typed records, with the presence of the key
 * "actions" alone deciding which of the two shapes is read.
 */
#include "records/run_tool_output.h"

#include "json/convert.h"

namespace qw::records {

std::expected<ToolOutput, json::JsonError> tool_output_from_value(const json::Value& value) {
  return json::from_json_value<ToolOutput>(value);
}

std::expected<GeneratedProposal, json::JsonError> generated_proposal_from_value(const json::Value& value) {
  return json::from_json_value<GeneratedProposal>(value);
}

std::expected<ModelToolOutput, json::JsonError> model_tool_output_from_value(const json::Value& value) {
  // The choice is final: {"answer":"a","actions":[],"move_objects":[]} is read as a proposal and
  // refused for its unknown key, with no second try as a ToolOutput.
  if (value.find("actions") != nullptr) {
    auto generated = generated_proposal_from_value(value);
    if (!generated) return std::unexpected(std::move(generated.error()));
    return ModelToolOutput(std::move(*generated));
  }
  auto output = tool_output_from_value(value);
  if (!output) return std::unexpected(std::move(output.error()));
  return ModelToolOutput(std::move(*output));
}

}  // namespace qw::records
