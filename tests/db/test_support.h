#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace qw::db::testing {

using TempDir = qw::test::TempDir;

// The text of tests/db/fixtures/<name>.
std::string read_fixture(std::string_view name);

// These open their own plain SQLite connection, so they check the file independently of the code
// under test. Each aborts the test on a database error.

// Runs the statements of `sql` on the file (creating it when missing).
void run_sql(const std::string& path, const std::string& sql);

// Every row of `sql`, each rendered as its columns joined by "|" (NULL as "NULL", a BLOB as
// "x'..'" in hexadecimal).
std::vector<std::string> query_rows(const std::string& path, const std::string& sql);

// Each column of `table` as "name type notnull default pk".
std::vector<std::string> table_columns(const std::string& path, const std::string& table);

// The column names of `table` in order.
std::vector<std::string> column_names(const std::string& path, const std::string& table);

}  // namespace qw::db::testing
