#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qw::db::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a file `name` inside the folder.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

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
