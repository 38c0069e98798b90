/*
 * Keeps a context as one JSON document in `payload` and rebuilds it from that text alone. The id
 * and workspace_id columns repeat what the payload holds so that the queries can select by them.
 */
#include "db/context_statements.h"

#include <string>

#include "db/column_encoding.h"
#include "db/column_parse.h"
#include "db/query.h"

namespace qw::db {

std::expected<records::Context, std::string> context_from_column_text(std::string_view text) {
  return with_reader_message(records::deserialize_context_json(text));
}

std::expected<void, StorageError> insert_context(Connection& connection, const records::Context& context) {
  auto payload = stored_text_or_internal(records::write_context_json(context));
  if (!payload) return std::unexpected(payload.error());
  // The INSERT names no columns, so these four values must stay in the table's column order.
  auto inserted = execute_statement(connection, "INSERT INTO contexts VALUES (?,?,?,?)",
                                    {context.id, context.workspace_id, *payload, context.created_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<records::Context, StorageError> get_context(Connection& connection, std::string_view id) {
  // Parsing happens inside the row reader, where a failure can still be tied to its row and
  // column.
  return query_one_row(connection, "SELECT payload FROM contexts WHERE id=?", {id},
                       [](const Row& row) { return parse_json_column(row, 0, context_from_column_text); });
}

std::expected<std::vector<std::string>, StorageError> list_context_payloads(Connection& connection,
                                                                            std::string_view workspace_id) {
  // Texts are returned unparsed, so one unreadable payload does not fail the whole list.
  return query_all_rows(connection, "SELECT payload FROM contexts WHERE workspace_id=?", {workspace_id},
                        [](const Row& row) { return row.text(0); });
}

}  // namespace qw::db
