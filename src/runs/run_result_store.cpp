/*
 * Writes the outcome of a finished run. store_run_result opens a transaction, store_result_rows
 * picks the rows by the context's mode, and the rewrite and discussion branches put the id of what
 * they created into the run. The run row is updated after that so that it carries the link, and
 * only then is the transaction committed. An early return skips the commit, so result and status
 * are stored together or not at all.
 */
#include "runs/run_result_store.h"

#include <set>
#include <string>
#include <utility>

#include "db/document_statements.h"
#include "db/proposal_statements.h"
#include "db/relation_statements.h"
#include "db/run_statements.h"
#include "db/storage_api_error.h"
#include "db/transaction.h"
#include "proposals/canvas_generation.h"
#include "records/block_text.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/uuid.h"

namespace qw::runs {
namespace {

using records::Context;
using records::Run;
using Stored = std::expected<void, error::ApiError>;

constexpr std::string_view kGenerationReason = "generation";
constexpr std::string_view kContextRelationKind = "context";
constexpr std::string_view kContextRelationLabel = "讨论来源";
// Limit of a discussion's title, counted in Unicode scalar values rather than bytes: a question of
// 100 gives a title of its first 80, while the metadata keeps the whole question.
constexpr std::size_t kTitleCharacters = 80;
// A rewrite context always names its one anchor; one without would be a fault of the builder.
constexpr std::string_view kRewriteWithoutAnchor = "改写上下文缺少锚点";

// An absent text becomes JSON null, so its key is still present in the metadata.
json::Value optional_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

Stored failed_storage(const db::StorageError& failure) { return std::unexpected(db::api_error_from_sqlite(failure)); }

Stored store_rewrite_proposal(db::Connection& connection, Run& run, const Context& context) {
  if (context.anchor_ids.empty()) return std::unexpected(error::api_error_internal_with_text(kRewriteWithoutAnchor));
  records::Proposal proposal;
  proposal.id = util::new_id();
  proposal.workspace_id = run.workspace_id;
  proposal.run_id = run.id;
  // Only the first anchor is used; the check above keeps front() from being called on an empty
  // list, which would be undefined behaviour.
  proposal.anchor_id = context.anchor_ids.front();
  proposal.replacement = run.answer;
  proposal.status = records::ProposalStatus::pending;
  proposal.created_at = util::now_rfc3339();
  if (auto inserted = db::insert_proposal(connection, proposal); !inserted) return failed_storage(inserted.error());
  run.proposal_id = proposal.id;
  return {};
}

Stored link_context_sources(db::Connection& connection, const Run& run, const Context& context,
                            const std::string& discussion_id) {
  std::set<std::string, std::less<>> linked;
  for (const records::ContextSource& source : context.sources) {
    // Later sources of a document already linked are skipped, so the first one's number is kept.
    // Sources 1 and 2 from document A and 3 from document B, in that order, give two relations
    // with context_order 1 and 3.
    if (!linked.insert(source.document_id).second) continue;
    records::Relation relation;
    relation.id = util::new_id();
    relation.workspace_id = run.workspace_id;
    relation.source_id = source.document_id;
    relation.target_id = discussion_id;
    relation.kind = kContextRelationKind;
    relation.label = kContextRelationLabel;
    relation.include_in_context = false;
    relation.context_order = static_cast<std::int64_t>(source.number);
    relation.created_at = util::now_rfc3339();
    if (auto inserted = db::insert_relation(connection, relation); !inserted) return failed_storage(inserted.error());
  }
  return {};
}

Stored store_discussion_document(db::Connection& connection, Run& run, const Context& context) {
  json::Object metadata{
      {"context_id", context.id},
      {"model", optional_value(run.model_used)},
      {"question", context.question},
      {"run_id", run.id},
      {"usage", run.usage ? *run.usage : json::Value(nullptr)},
  };
  records::Document document =
      db::new_document(run.workspace_id, std::string(util::first_scalar_values(context.question, kTitleCharacters)),
                       records::DocumentKind::discussion, records::content_from_text(run.answer), std::move(metadata));
  // The document goes in before the relations, which name its id as their target; the run gets the
  // link only once both have succeeded.
  if (auto inserted = db::insert_document(connection, document, kGenerationReason); !inserted) {
    return failed_storage(inserted.error());
  }
  if (auto linked = link_context_sources(connection, run, context, document.id); !linked) return linked;
  run.document_id = document.id;
  return {};
}

Stored store_result_rows(db::Connection& connection, Run& run, const Context& context) {
  // A failed, cancelled or interrupted run creates no rows here, yet this counts as success so
  // that the caller goes on to update the run row.
  if (run.status != records::RunStatus::succeeded) return {};
  switch (context.mode) {
    case records::ContextMode::rewrite:
      return store_rewrite_proposal(connection, run, context);
    case records::ContextMode::canvas:
      return proposals::materialize_canvas_output(connection, context, run);
    case records::ContextMode::discussion:
    case records::ContextMode::relation:
      return store_discussion_document(connection, run, context);
  }
  return {};
}

}  // namespace

// `run` is taken by value: a failure part way leaves the caller's own record without a link to
// rows that were rolled back, and the run task can then save that record as failed.
std::expected<Run, error::ApiError> store_run_result(db::Connection& connection, Run run, const Context& context) {
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return std::unexpected(db::api_error_from_sqlite(transaction.error()));
  if (auto stored = store_result_rows(connection, run, context); !stored) return std::unexpected(stored.error());
  if (auto updated = db::update_run(connection, run); !updated) {
    return std::unexpected(db::api_error_from_sqlite(updated.error()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(db::api_error_from_sqlite(committed.error()));
  }
  return run;
}

}  // namespace qw::runs
