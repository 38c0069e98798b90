#pragma once

#include <expected>
#include <string_view>

#include "json/error.h"
#include "records/run_tool_output.h"

namespace qw::proposals {

// The JSON text of a canvas run's output as one generated proposal. The text is first parsed as
// one JSON value (a repeated key keeps its last value; a syntax failure carries its line and
// column); an object holding "actions" is then read strictly as a ready proposal, anything else
// as the tool's output, whose lists become actions in the order documents, moves, rewrites,
// relations. Failures after parsing carry no position.
std::expected<records::GeneratedProposal, json::JsonError> parse_canvas_output(std::string_view text);

}  // namespace qw::proposals
