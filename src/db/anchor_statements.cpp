/*
 * Moves anchors between records::Anchor and the `anchors` table. Both reads of whole anchors go
 * through read_anchor_row, which takes columns by position, and insert_anchor binds its values in
 * that same order. The table's column order, the reader and the insert must therefore change
 * together.
 */
#include "db/anchor_statements.h"

#include <utility>

#include "db/query.h"
#include "db/row_fields.h"

namespace qw::db {

std::expected<records::Anchor, StorageError> read_anchor_row(const Row& row) {
  records::Anchor anchor;
  // Results are not tested field by field; finish at the end gives either the filled record or the
  // error.
  RowFields fields(row);
  fields.text(0, anchor.id);
  fields.text(1, anchor.workspace_id);
  fields.text(2, anchor.document_id);
  fields.int64(3, anchor.version);
  fields.text(4, anchor.block_id);
  fields.text(5, anchor.quote);
  fields.uint64(6, anchor.start_utf16);
  fields.text(7, anchor.prefix);
  fields.text(8, anchor.suffix);
  fields.optional_uint32(9, anchor.page);
  fields.text(10, anchor.created_at);
  return fields.finish(std::move(anchor));
}

std::expected<void, StorageError> insert_anchor(Connection& connection, const records::Anchor& anchor) {
  // Names no columns, so each value lands by position alone and must stay in table order.
  auto inserted = execute_statement(connection, "INSERT INTO anchors VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                                    {anchor.id, anchor.workspace_id, anchor.document_id, anchor.version,
                                     anchor.block_id, anchor.quote, anchor.start_utf16, anchor.prefix, anchor.suffix,
                                     anchor.page, anchor.created_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<records::Anchor, StorageError> get_anchor(Connection& connection, std::string_view id) {
  return query_one_row(connection, "SELECT * FROM anchors WHERE id=?", {id}, read_anchor_row);
}

std::expected<std::vector<records::Anchor>, StorageError> list_anchors(Connection& connection,
                                                                       std::string_view workspace_id) {
  // The id settles ties between equal created_at values, which keeps the order the same from call
  // to call.
  return query_all_rows(connection, "SELECT * FROM anchors WHERE workspace_id=? ORDER BY created_at,id",
                        {workspace_id}, read_anchor_row);
}

std::expected<bool, StorageError> document_has_anchors(Connection& connection, std::string_view document_id) {
  // EXISTS yields one row, 0 or 1, even for an unknown document, so having no anchors is a plain
  // false and not a not-found error.
  return query_one_row(connection, "SELECT EXISTS(SELECT 1 FROM anchors WHERE document_id=?)", {document_id},
                       [](const Row& row) { return row.boolean(0); });
}

}  // namespace qw::db
