#pragma once
// The external-database unit: one connection to a temporary database file, its statements and
// transaction, and the Excel 8.0 target that copies a table into a workbook.
//
// Texts are the programs' GBK texts: statements, bound values, names, program paths.
// Threads: a unit is used by one thread at a time; distinct units may run on any threads.
// Failures: false / empty text, nothing is shown, nothing throws.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

class ExternalDatabase {
  public:
    ExternalDatabase();
    // Closes the connection (an open transaction is discarded) and removes the unit's private
    // folder with the files in it.
    ~ExternalDatabase();
    ExternalDatabase(const ExternalDatabase&) = delete;
    ExternalDatabase& operator=(const ExternalDatabase&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// A fresh, empty database file named `file_name` (one plain component such as "db.tmp") in a
// private folder of this unit: made on first use under the temporary folder, mode 0700, not
// shared with other users or units, removed with the unit. A file of an earlier call of that
// name is replaced. Its program path (GBK), or empty.
std::string db_create_temporary_file(ExternalDatabase& unit, std::string_view file_name);

// Opens the database file (an empty file is an empty database; a symlink is refused). An open
// connection is closed first.
bool db_open_access_file(ExternalDatabase& unit, std::string_view program_path);

// Runs one SQL statement. Each '?' takes the next of `values` as bound text, so a value can
// never become part of the statement. False on any error, when the number of values does not
// match the '?' marks, or when the text holds more than one statement.
bool db_execute_sql(ExternalDatabase& unit, std::string_view sql,
                    const std::vector<std::string>& values = {});
bool db_begin_transaction(ExternalDatabase& unit);
bool db_commit_transaction(ExternalDatabase& unit);
// Idempotent; an open transaction is discarded (rolled back).
void db_close(ExternalDatabase& unit);
bool db_is_open(const ExternalDatabase& unit);

// A table or column name as a quoted SQL identifier: "name" with inner quotes doubled.
std::string db_quote_identifier(std::string_view name);

// The Excel 8.0 target, what "SELECT * INTO [Excel 8.0;Database=path].[sheet] FROM table"
// does, as a typed call so that neither the path nor the sheet name is parsed out of SQL.
// Reads the whole table inside the connection (its open transaction included) and writes it
// as the only sheet of a new workbook: first row the column names, then the rows in order,
// every cell as text (NULL as an empty cell). `sheet_name` may keep its brackets ("[Sheet1]").
// The workbook replaces a file of that name only once it is complete (a symlink there is
// replaced, never followed). False, and no file written, when the table cannot be read, the
// sheet is beyond the format's limits (see workbook.h) or the file cannot be written.
bool db_copy_table_to_excel8(ExternalDatabase& unit, std::string_view table,
                             std::string_view workbook_path, std::string_view sheet_name);

}  // namespace platform::db
