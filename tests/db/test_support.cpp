/*
 * Gives the database tests a way to read fixtures and to look into a SQLite file without going
 * through the code under test. The SQL helpers open a plain connection per call and close it
 * before returning or throwing, so nothing is shared between calls and they see what other
 * connections have committed. Rows come back as flat strings, which lets a test compare a whole
 * result with a list of literals. The two schema helpers are queries built on query_rows.
 */
#include "db/test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qw::db::testing {
namespace {

// Fails the whole test program loudly: a broken helper would make every check meaningless.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

sqlite3* open_plain(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close. A failed open can
    // still hand back a handle, which has to be closed as well.
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    fail("cannot open " + path + ": " + message);
  }
  return db;
}

std::string render(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_BLOB: {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement, index));
      const int size = sqlite3_column_bytes(statement, index);
      std::string text = "x'";
      for (int i = 0; i < size; ++i) {
        // High half first, then low: byte 0x4f gives "4" and then "f". An empty blob never enters
        // the loop and renders as x''.
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 15];
      }
      return text + "'";
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      // Numbers arrive here too, converted by SQLite to text. The byte count is asked for after
      // that conversion, because it describes the converted form, and passing it keeps zero bytes
      // inside a text value.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    }
  }
}

}  // namespace

std::string read_fixture(std::string_view name) {
  const char* root = std::getenv("QW_SOURCE_DIR");
  if (root == nullptr) fail("QW_SOURCE_DIR is not set");
  const std::string path = std::string(root) + "/tests/db/fixtures/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = open_plain(path);
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // exec may leave the message null, and a std::string must not be built from a null pointer.
    std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    fail("SQL failed: " + text);
  }
  sqlite3_close(db);
}

std::vector<std::string> query_rows(const std::string& path, const std::string& sql) {
  sqlite3* db = open_plain(path);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    fail("cannot prepare " + sql + ": " + message);
  }
  std::vector<std::string> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int index = 0; index < sqlite3_column_count(statement); ++index) {
      if (index > 0) row += "|";
      row += render(statement, index);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> table_columns(const std::string& path, const std::string& table) {
  // A column "id TEXT PRIMARY KEY" reads "id TEXT 0 - 1". The coalesce matters because joining
  // NULL with || makes the whole row NULL. notnull is quoted since it is also an SQLite operator.
  return query_rows(path, "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
                          "coalesce(dflt_value, '-') || ' ' || pk FROM pragma_table_info('" + table + "')");
}

std::vector<std::string> column_names(const std::string& path, const std::string& table) {
  return query_rows(path, "SELECT name FROM pragma_table_info('" + table + "')");
}

}  // namespace qw::db::testing
