#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/param.h"
#include "db/row.h"
#include "db/statement.h"
#include "db/storage_error.h"

namespace qw::db {

// The statement primitives. Each prepares `sql` (exactly one statement) for this call alone,
// binds `params` by position (their number must equal the number of "?"; otherwise nothing runs)
// and finalises the statement before returning. None begins a transaction.

// Runs the statement to its end and gives the number of rows it inserted, changed or deleted
// (0 for a statement that is not such a write).
std::expected<std::int64_t, StorageError> execute_statement(Connection& connection, std::string_view sql,
                                                            ParamList params = {});

// Runs the statements of `sql` one after another and stops at the first failure.
std::expected<void, StorageError> execute_batch(Connection& connection, std::string_view sql);

// A row reader or row mapper: `std::expected<T, StorageError>(const Row&)`.
template <class Reader>
using RowResult = std::invoke_result_t<Reader&, const Row&>;
template <class Reader>
using RowValue = typename RowResult<Reader>::value_type;

// Steps once and reads the first row with `reader`; further rows are ignored. No row at all is
// the not-found error (error_no_rows).
template <class Reader>
RowResult<Reader> query_one_row(Connection& connection, std::string_view sql, ParamList params,
                                Reader&& reader) {
  static_assert(std::is_same_v<RowResult<Reader>, std::expected<RowValue<Reader>, StorageError>>,
                "a row reader gives std::expected<T, StorageError>");
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(params); !bound) return std::unexpected(bound.error());
  auto has_row = statement->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(error_no_rows());
  return std::invoke(reader, statement->row());
}

// Hands every row, in the statement's order, to `visit` (`std::expected<void, StorageError>(const
// Row&)`), one at a time: nothing of a row is kept once its visit returns. The first failing step
// or visit ends the walk and gives that error.
template <class Visit>
std::expected<void, StorageError> for_each_row(Connection& connection, std::string_view sql, ParamList params,
                                               Visit&& visit) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(params); !bound) return std::unexpected(bound.error());
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return {};
    if (auto visited = std::invoke(visit, statement->row()); !visited) return visited;
  }
}

// Maps every row in the statement's order. The first failing step or mapping drops what was
// gathered and gives that error; no rows give an empty list.
template <class Mapper>
std::expected<std::vector<RowValue<Mapper>>, StorageError> query_all_rows(Connection& connection,
                                                                         std::string_view sql,
                                                                         ParamList params,
                                                                         Mapper&& mapper) {
  static_assert(std::is_same_v<RowResult<Mapper>, std::expected<RowValue<Mapper>, StorageError>>,
                "a row mapper gives std::expected<T, StorageError>");
  std::vector<RowValue<Mapper>> rows;
  auto walked = for_each_row(connection, sql, params, [&](const Row& row) -> std::expected<void, StorageError> {
    auto mapped = std::invoke(mapper, row);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    rows.push_back(std::move(*mapped));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return rows;
}

}  // namespace qw::db
