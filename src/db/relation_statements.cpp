/*
 * Maps relation records to rows of the relations table and back, and brings a claim's review flag
 * up to date on the way out. Writes turn the claim and the two references into text first and then
 * run one statement; reads go through read_relation_row, which takes columns by position. The
 * single and the list lookup both pass what they read to refresh_review_required, which looks up
 * evidence documents over the same connection. The refreshed flag lives only in the returned
 * record, so a caller using read_relation_row directly sees the stored one.
 */
#include "db/relation_statements.h"

#include <optional>
#include <string>
#include <utility>

#include "db/column_encoding.h"
#include "db/document_statements.h"
#include "db/query.h"
#include "db/row_fields.h"

namespace qw::db {
namespace {

// Gives the JSON reader's failure as a plain string, the error form the column parsers share; the
// row reader can then report it together with the column it came from.
std::expected<records::Claim, std::string> claim_from_column_text(std::string_view text) {
  return with_reader_message(records::claim_from_json_text(text));
}

std::expected<records::ResearchEndpoint, std::string> endpoint_from_column_text(std::string_view text) {
  return with_reader_message(records::research_endpoint_from_json_text(text));
}

// The column texts of a relation's claim and references, NULL where it has none.
struct RelationJsonColumns {
  std::optional<std::string> claim;
  std::optional<std::string> source_ref;
  std::optional<std::string> target_ref;
};

// Each text is made only when its field is present, so an absent claim or reference stays an empty
// optional and is told apart from a present one.
RelationJsonColumns json_columns(const records::Relation& relation) {
  RelationJsonColumns columns;
  if (relation.claim) columns.claim = claim_to_json(*relation.claim);
  if (relation.source_ref) columns.source_ref = relation_endpoint_to_json(*relation.source_ref);
  if (relation.target_ref) columns.target_ref = relation_endpoint_to_json(*relation.target_ref);
  return columns;
}

}  // namespace

// The indexes are table positions, because the queries select every column with "*". The claim
// sits at 8, before created_at at 9, while the two references come after it at 10 and 11, so the
// order differs from the one in update_relation.
std::expected<records::Relation, StorageError> read_relation_row(const Row& row) {
  records::Relation relation;
  RowFields fields(row);
  fields.text(0, relation.id);
  fields.text(1, relation.workspace_id);
  fields.text(2, relation.source_id);
  fields.text(3, relation.target_id);
  fields.text(4, relation.kind);
  fields.text(5, relation.label);
  fields.boolean(6, relation.include_in_context);
  fields.int64(7, relation.context_order);
  fields.optional_parsed(8, claim_from_column_text, relation.claim);
  fields.text(9, relation.created_at);
  fields.optional_parsed(10, endpoint_from_column_text, relation.source_ref);
  fields.optional_parsed(11, endpoint_from_column_text, relation.target_ref);
  return fields.finish(std::move(relation));
}

std::expected<void, StorageError> insert_relation(Connection& connection, const records::Relation& relation) {
  RelationJsonColumns columns = json_columns(relation);
  // The statement names no columns, so the values must follow the table order exactly: the claim
  // is the ninth value and is read back at index 8, source_ref the eleventh and read back at index
  // 10. A new table column needs a change here and in read_relation_row together.
  auto inserted = execute_statement(connection, "INSERT INTO relations VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                                    {relation.id, relation.workspace_id, relation.source_id, relation.target_id,
                                     relation.kind, relation.label, relation.include_in_context,
                                     relation.context_order, columns.claim, relation.created_at, columns.source_ref,
                                     columns.target_ref});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<void, StorageError> update_relation(Connection& connection, const records::Relation& relation) {
  RelationJsonColumns columns = json_columns(relation);
  // Parameters bind by position, so the list must follow the SET clause, with the id last for the
  // WHERE.
  auto updated = execute_statement(connection,
                                   "UPDATE relations SET source_id=?,target_id=?,kind=?,label=?,include_in_context=?,"
                                   "context_order=?,claim=?,source_ref=?,target_ref=? WHERE id=?",
                                   {relation.source_id, relation.target_id, relation.kind, relation.label,
                                    relation.include_in_context, relation.context_order, columns.claim,
                                    columns.source_ref, columns.target_ref, relation.id});
  if (!updated) return std::unexpected(updated.error());
  return {};
}

std::expected<void, StorageError> update_relation_claim(Connection& connection, std::string_view id,
                                                        const records::Claim& claim) {
  std::string text = claim_to_json(claim);
  auto updated = execute_statement(connection, "UPDATE relations SET claim=? WHERE id=?", {text, id});
  if (!updated) return std::unexpected(updated.error());
  return {};
}

std::expected<void, StorageError> delete_relation(Connection& connection, std::string_view id) {
  auto deleted = execute_statement(connection, "DELETE FROM relations WHERE id=?", {id});
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

std::expected<void, StorageError> refresh_review_required(Connection& connection, records::Relation& relation) {
  if (!relation.claim) return {};
  records::Claim& claim = *relation.claim;
  if (claim.reviews.empty()) {
    claim.review_required = records::is_past_candidate(claim.status);
    return {};
  }
  const records::ClaimReview& last = claim.reviews.back();
  // A review counts only for the revision it was made on: a last review at revision 3 with the
  // claim now at revision 4 makes this true before any document is read.
  bool required = last.claim_revision != claim.revision;
  // The loop does not stop once the flag is true. A missing document therefore fails the call
  // whether or not an earlier check had already settled the answer.
  for (const records::EvidenceRef& evidence : last.evidence) {
    auto document = get_document(connection, evidence.document_id);
    if (!document) return std::unexpected(document.error());
    if (document->current_version != evidence.version) required = true;
  }
  // Assigned only after every document was read, so a failed lookup leaves the relation's flag as
  // it was.
  claim.review_required = required;
  return {};
}

std::expected<records::Relation, StorageError> get_relation(Connection& connection, std::string_view id) {
  auto relation = query_one_row(connection, "SELECT * FROM relations WHERE id=?", {id}, read_relation_row);
  if (!relation) return relation;
  if (auto refreshed = refresh_review_required(connection, *relation); !refreshed) {
    return std::unexpected(refreshed.error());
  }
  return relation;
}

std::expected<std::vector<records::Relation>, StorageError> list_relations(Connection& connection,
                                                                           std::string_view workspace_id) {
  // The whole list is gathered and its statement finalised before the first refresh, so no
  // relation query is still open while the documents are read.
  auto relations = query_all_rows(connection, "SELECT * FROM relations WHERE workspace_id=? ORDER BY created_at,id",
                                  {workspace_id}, read_relation_row);
  if (!relations) return relations;
  // Each evidence entry of a last review costs one document read: ten relations with two entries
  // each make twenty.
  for (records::Relation& relation : *relations) {
    if (auto refreshed = refresh_review_required(connection, relation); !refreshed) {
      return std::unexpected(refreshed.error());
    }
  }
  return relations;
}

}  // namespace qw::db
