/*
 * Creates, updates and deletes relations, each in one transaction that also touches the workspace
 * and commits last. Create and update resolve the two sides, build the full record in memory and
 * run check_context_link before writing it. An update also guards the stored claim's revision and
 * advances it. Any failure returns before the commit, so the relation and its workspace change
 * together or not at all.
 */
#include "relations/relation_writes.h"

#include <optional>
#include <string>
#include <utility>

#include "db/relation_statements.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "relations/claim_rules.h"
#include "relations/context_links.h"
#include "relations/relation_endpoint.h"
#include "relations/storage_failure.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::relations {

namespace {

constexpr std::string_view kDefaultKind = "association";

// A side is resolved again only when the input names it anew.
bool side_changes(const std::optional<std::string>& id, const std::optional<records::ResearchEndpoint>& ref,
                  const std::string& stored_id) {
  // Sending back the stored id with no typed reference counts as no change, and it must: a bare id
  // is looked up as a document, so a side stored as anchor "a1" would fail when a client merely
  // repeats "a1". A typed reference is resolved every time, even if it equals the stored one.
  return ref || (id && *id != stored_id);
}

// The claim as the update leaves it: the next revision and review_required recomputed.
std::expected<void, error::ApiError> advance_claim(db::Connection& c, records::Relation& relation,
                                                   const std::optional<records::Claim>& stored) {
  // A relation without a claim has no revision to advance and no flag to recompute.
  if (!relation.claim) return {};
  if (stored) {
    // Counts on from the stored revision, never from the one in the sent claim. The step is taken
    // on every update of a relation with a claim: changing only the label at revision 4 stores 5,
    // and a client still expecting 4 then gets a conflict.
    auto next = next_claim_revision(stored->revision);
    if (!next) return std::unexpected(next.error());
    relation.claim->revision = *next;
  } else {
    relation.claim->revision = 1;
  }
  // Runs after the sides and the claim are in `relation`, so the flag is recomputed for the values
  // about to be written and is stored along with them.
  if (auto refreshed = db::refresh_review_required(c, relation); !refreshed) {
    return storage_failure<void>(refreshed.error());
  }
  return {};
}

// Checks the changed relation, writes it back and touches its workspace.
std::expected<void, error::ApiError> store_change(db::Connection& c, const records::Relation& relation) {
  // Must see the relation with all its changes, since a new source, target or include_in_context
  // can each bring in a cycle. It comes before the write, so a refused link is never written.
  if (auto checked = check_context_link(c, relation); !checked) return std::unexpected(checked.error());
  if (auto updated = db::update_relation(c, relation); !updated) return storage_failure<void>(updated.error());
  if (auto touched = db::touch_workspace(c, relation.workspace_id); !touched) {
    return storage_failure<void>(touched.error());
  }
  return {};
}

}  // namespace

std::expected<records::Relation, error::ApiError> create_relation(db::Connection& connection,
                                                                  std::string_view workspace_id,
                                                                  records::RelationInput input) {
  using Result = records::Relation;
  // Begun before the first read, so that the sides checked below and the insert belong to the same
  // transaction.
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return storage_failure<Result>(transaction.error());
  // The source is resolved first, so when both sides are wrong the source's error is the one
  // reported.
  auto source = resolve_relation_endpoint(connection, workspace_id, input.source_id, input.source_ref);
  if (!source) return std::unexpected(source.error());
  auto target = resolve_relation_endpoint(connection, workspace_id, input.target_id, input.target_ref);
  if (!target) return std::unexpected(target.error());

  records::Relation relation;
  relation.id = util::new_id();
  relation.workspace_id = std::string(workspace_id);
  // Key and typed reference come from the same resolved side and must be stored together; a key
  // paired with another side's reference would break the match that resolve_relation_endpoint
  // enforces.
  relation.source_id = std::move(source->key);
  relation.source_ref = std::move(source->ref);
  relation.target_id = std::move(target->key);
  relation.target_ref = std::move(target->ref);
  relation.kind = input.kind ? std::move(*input.kind) : std::string(kDefaultKind);
  relation.label = input.label ? std::move(*input.label) : std::string();
  // A relation stays out of the context unless the request asks for it, and check_context_link
  // then passes it without reading storage.
  relation.include_in_context = input.include_in_context.value_or(false);
  relation.context_order = input.context_order.value_or(0);
  relation.claim = std::move(input.claim);
  relation.created_at = util::now_rfc3339();

  if (auto checked = check_context_link(connection, relation); !checked) return std::unexpected(checked.error());
  if (auto inserted = db::insert_relation(connection, relation); !inserted) {
    return storage_failure<Result>(inserted.error());
  }
  if (auto touched = db::touch_workspace(connection, workspace_id); !touched) {
    return storage_failure<Result>(touched.error());
  }
  if (auto committed = transaction->commit(); !committed) return storage_failure<Result>(committed.error());
  return relation;
}

std::expected<records::Relation, error::ApiError> apply_relation_update(db::Connection& connection,
                                                                        std::string_view id,
                                                                        records::RelationInput input) {
  using Result = records::Relation;
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return storage_failure<Result>(transaction.error());
  auto loaded = db::get_relation(connection, id);
  if (!loaded) return storage_failure<Result>(loaded.error());
  // A copy, because `loaded` is moved from below while advance_claim still needs the claim as it
  // was stored.
  const std::optional<records::Claim> stored_claim = loaded->claim;
  // Guards every update, even one that sends no claim: once the stored claim has a review, a
  // change to the label alone needs the expected revision too.
  if (auto guarded = check_claim_revision(stored_claim, input.expected_claim_revision); !guarded) {
    return std::unexpected(guarded.error());
  }
  if (input.claim) {
    // Changes input.claim in place, giving it the stored reviews, so this must come before the
    // claim is moved into the relation.
    if (auto taken = take_claim_update(*input.claim, stored_claim); !taken) return std::unexpected(taken.error());
  }

  records::Relation relation = std::move(*loaded);
  // Compared with the stored id still in `relation`; a side that does not change keeps both its
  // key and its typed reference.
  if (side_changes(input.source_id, input.source_ref, relation.source_id)) {
    // Uses the stored relation's workspace, so an update cannot attach a side from another one. A
    // bare id that names a new document also clears the old typed reference, because the resolved
    // side has none.
    auto source = resolve_relation_endpoint(connection, relation.workspace_id, input.source_id, input.source_ref);
    if (!source) return std::unexpected(source.error());
    relation.source_id = std::move(source->key);
    relation.source_ref = std::move(source->ref);
  }
  if (side_changes(input.target_id, input.target_ref, relation.target_id)) {
    auto target = resolve_relation_endpoint(connection, relation.workspace_id, input.target_id, input.target_ref);
    if (!target) return std::unexpected(target.error());
    relation.target_id = std::move(target->key);
    relation.target_ref = std::move(target->ref);
  }
  // From here on a field missing from the input keeps its stored value. A missing claim does too,
  // so an update cannot remove a claim by leaving it out.
  if (input.kind) relation.kind = std::move(*input.kind);
  if (input.label) relation.label = std::move(*input.label);
  if (input.include_in_context) relation.include_in_context = *input.include_in_context;
  if (input.context_order) relation.context_order = *input.context_order;
  if (input.claim) relation.claim = std::move(input.claim);

  // Follows the claim assignment, because the sent claim's own revision has to be overwritten
  // before the relation is stored.
  if (auto advanced = advance_claim(connection, relation, stored_claim); !advanced) {
    return std::unexpected(advanced.error());
  }
  if (auto stored = store_change(connection, relation); !stored) return std::unexpected(stored.error());
  if (auto committed = transaction->commit(); !committed) return storage_failure<Result>(committed.error());
  return relation;
}

std::expected<void, error::ApiError> remove_relation(db::Connection& connection, std::string_view id) {
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return storage_failure<void>(transaction.error());
  // Loaded before the delete because the workspace id is needed afterwards to touch the workspace.
  // It also ends the call with the lookup's error if the relation cannot be read.
  auto relation = db::get_relation(connection, id);
  if (!relation) return storage_failure<void>(relation.error());
  if (auto deleted = db::delete_relation(connection, id); !deleted) return storage_failure<void>(deleted.error());
  if (auto touched = db::touch_workspace(connection, relation->workspace_id); !touched) {
    return storage_failure<void>(touched.error());
  }
  if (auto committed = transaction->commit(); !committed) return storage_failure<void>(committed.error());
  return {};
}

}  // namespace qw::relations
