/*
 * Carries one SQLite statement from preparation to finalisation. The calls go prepare, bind, then
 * step until it gives false, with the current row read after each true. Nothing here resets a
 * statement, so SQLite refuses a bind once stepping has begun. Well-formed texts and blobs are
 * bound without a copy, so the caller's bytes must outlive the stepping, and so must the
 * connection.
 */
#include "db/statement.h"

#include <sqlite3.h>

#include <cctype>
#include <limits>
#include <string>
#include <utility>

#include "json/utf8.h"
#include "util/utf8.h"

namespace qw::db {
namespace {

// An SQL comment does not count as a separator, so "SELECT 1; -- x" is refused like a second
// statement.
bool only_separators(std::string_view rest) {
  for (char c : rest) {
    // The cast matters: isspace is undefined for the negative values that a plain char can give
    // for non-ASCII bytes.
    if (c != ';' && std::isspace(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// A null data pointer would make SQLite bind NULL instead of an empty value, so empty texts and
// blobs always get a real (if unread) address.
constexpr char kEmpty[1] = {};

}  // namespace

std::expected<Statement, StorageError> Statement::prepare(Connection& connection, std::string_view sql) {
  // SQLite takes the length as an int, so a longer text would be narrowed to a wrong length below.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(error_from_sqlite("SQL text too long"));
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()),
                                    &statement, &tail);
  if (rc != SQLITE_OK) return std::unexpected(connection.failure(rc));
  // Takes ownership before the checks that follow, so their early returns finalise the statement.
  Statement prepared(connection, statement);
  // Blank or comment-only text prepares without an error but yields a null statement.
  if (statement == nullptr) return std::unexpected(error_from_sqlite("SQL text holds no statement"));
  // For "SELECT 1; " SQLite stops after the semicolon: 9 bytes are consumed and the single space
  // left over is accepted.
  const auto consumed = static_cast<std::size_t>(tail - sql.data());
  if (!only_separators(sql.substr(consumed))) {
    return std::unexpected(error_from_sqlite("SQL text holds more than one statement"));
  }
  return prepared;
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}

// A moved-from object holds null, which sqlite3_finalize ignores.
Statement::~Statement() { sqlite3_finalize(statement_); }

std::expected<void, StorageError> Statement::bind(ParamList params) {
  const auto items = params.items();
  const int expected = sqlite3_bind_parameter_count(statement_);
  // SQLite itself would run with unbound parameters as NULL, so a short list has to be caught
  // here.
  if (items.size() != static_cast<std::size_t>(expected)) {
    return std::unexpected(error_from_sqlite("wrong number of parameters: the statement takes " +
                                             std::to_string(expected) + ", " +
                                             std::to_string(items.size()) + " were given"));
  }
  for (int index = 1; index <= expected; ++index) {
    const Param::Value& value = items[static_cast<std::size_t>(index - 1)].value();
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      if (util::is_valid_utf8(*text)) {
        rc = sqlite3_bind_text64(statement_, index, text->empty() ? kEmpty : text->data(), text->size(),
                                 SQLITE_STATIC, SQLITE_UTF8);
      } else {
        // No text is stored unless it is UTF-8: one that came this far unchecked is stored as a
        // read would give it, each ill-formed sequence as U+FFFD. SQLite keeps its own copy.
        const std::string repaired = json::utf8_lossy(*text);
        rc = sqlite3_bind_text64(statement_, index, repaired.data(), repaired.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
      }
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(statement_, index, *number);
    } else if (const auto* unsigned_number = std::get_if<std::uint64_t>(&value)) {
      // 9223372036854775807 still fits; one more would turn negative in the cast below.
      if (*unsigned_number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // Drops the values bound so far, and with them the pointers into the caller's memory.
        sqlite3_clear_bindings(statement_);
        return std::unexpected(error_from_sqlite("integer " + std::to_string(*unsigned_number) +
                                                 " of parameter " + std::to_string(index) +
                                                 " is too large to store"));
      }
      rc = sqlite3_bind_int64(statement_, index, static_cast<sqlite3_int64>(*unsigned_number));
    } else if (const auto* blob = std::get_if<Blob>(&value)) {
      const void* data = blob->bytes.empty() ? static_cast<const void*>(kEmpty) : blob->bytes.data();
      rc = sqlite3_bind_blob64(statement_, index, data, blob->bytes.size(), SQLITE_STATIC);
    } else {
      rc = sqlite3_bind_null(statement_, index);
    }
    if (rc != SQLITE_OK) {
      sqlite3_clear_bindings(statement_);
      return std::unexpected(connection_->failure(rc));
    }
  }
  return {};
}

// After false the caller must stop: another sqlite3_step would run the statement again from the
// start.
std::expected<bool, StorageError> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(connection_->failure(rc));
}

}  // namespace qw::db
