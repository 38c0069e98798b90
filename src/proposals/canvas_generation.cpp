/*
 * Reads the answer of a canvas run and stores it either as a pending proposal, when it holds
 * actions, or as a discussion document. The text passes through block extraction, parsing and math
 * repair before that choice is made. Both storing functions work on a copy of the run, and the
 * caller's run is replaced only after they succeed. They save the run's original answer as the raw
 * response before putting the repaired one in its place.
 */
#include "proposals/canvas_generation.h"

#include "db/document_statements.h"
#include "db/proposal_statements.h"
#include "db/storage_api_error.h"
#include "math_text/generated_proposal_math.h"
#include "proposals/canvas_action_validation.h"
#include "proposals/canvas_id_map.h"
#include "proposals/canvas_output.h"
#include "proposals/canvas_output_block.h"
#include "records/block_text.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/uuid.h"

namespace qw::proposals {
namespace {

using namespace records;
using Result = std::expected<void, error::ApiError>;

constexpr std::string_view kUnreadableOutput = "模型画布操作格式无效：";
constexpr std::string_view kEmptyAnswer = "模型回答为空";
constexpr std::string_view kGenerationReason = "generation";
constexpr std::size_t kTitleCharacters = 80;

json::Value optional_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

Result store_proposal(db::Connection& connection, const Context& context, Run& run, GeneratedProposal output) {
  // Validation comes first because it also refuses a context without scenes, which the back() call
  // below relies on.
  if (auto valid = validate_canvas_actions(context, output.actions); !valid) return valid;
  CanvasProposal proposal;
  if (run.status == RunStatus::failed) {
    proposal.recovered_from = json::Object{{"error", optional_value(run.error)}, {"recovered_at", util::now_rfc3339()}};
  }
  proposal.id = util::new_id();
  proposal.workspace_id = context.workspace_id;
  proposal.run_id = run.id;
  proposal.context_id = context.id;
  const SceneSnapshot& target = context.scenes.back();
  proposal.canvas_id = target.canvas_id;
  proposal.canvas_revision = target.revision;
  proposal.revision = 1;
  proposal.status = ProposalStatus::pending;
  proposal.answer = std::move(output.answer);
  // Must be read before run.answer is overwritten at the end, or the model's original text would
  // be lost.
  proposal.raw_response = run.answer;
  proposal.actions = std::move(output.actions);
  // Built from proposal.actions, since output.actions has been moved from by now. With no earlier
  // map, every name gets a new id.
  proposal.id_map = build_id_map(proposal.actions, {});
  proposal.created_at = util::now_rfc3339();
  if (auto inserted = db::insert_canvas_proposal(connection, proposal); !inserted) {
    return std::unexpected(db::api_error_from_sqlite(inserted.error()));
  }
  run.answer = proposal.answer;
  run.canvas_proposal_id = proposal.id;
  return {};
}

Result store_discussion(db::Connection& connection, const Context& context, Run& run, std::string answer) {
  // With no actions the answer is all there is to keep, so a blank one is refused instead of
  // stored as an empty document.
  if (util::is_blank(answer)) return std::unexpected(error::api_error_invalid_input(kEmptyAnswer));
  json::Object metadata{
      {"question", context.question},
      {"context_id", context.id},
      {"run_id", run.id},
      {"model", optional_value(run.model_used)},
      {"usage", run.usage ? *run.usage : json::Value(nullptr)},
      {"raw_response", run.answer},
  };
  // The title is the first 80 Unicode scalar values of the question, so the cut does not split a
  // multi-byte character.
  Document document = db::new_document(context.workspace_id, std::string(util::first_scalar_values(context.question, kTitleCharacters)),
                                       DocumentKind::discussion, content_from_text(answer), std::move(metadata));
  if (auto inserted = db::insert_document(connection, document, kGenerationReason); !inserted) {
    return std::unexpected(db::api_error_from_sqlite(inserted.error()));
  }
  run.answer = std::move(answer);
  run.document_id = document.id;
  return {};
}

}  // namespace

Result materialize_canvas_output(db::Connection& connection, const Context& context, Run& run) {
  auto json_text = canvas_output_json_text(util::trim_white_space(run.answer));
  if (!json_text) return std::unexpected(std::move(json_text.error()));
  auto output = parse_canvas_output(*json_text);
  if (!output) {
    return std::unexpected(error::api_error_invalid_input(std::string(kUnreadableOutput) + output.error().text()));
  }
  // Runs before validation and storage, so the stored actions and answer hold the repaired text.
  math_text::normalize_generated_proposal_math(*output);
  // The run changes only once everything is stored.
  Run changed = run;
  // Only the chosen branch is evaluated, so output is moved from once.
  Result stored = output->actions.empty() ? store_discussion(connection, context, changed, std::move(output->answer))
                                          : store_proposal(connection, context, changed, std::move(*output));
  if (stored) run = std::move(changed);
  return stored;
}

}  // namespace qw::proposals
