/*
 * Runs SQL on a SQLite file through one connection per unit, and copies a table into a workbook
 * file. Program paths, SQL and values come in as GBK and are converted to UTF-8 for SQLite and the
 * file system. A new database starts as an empty file from db_create_temporary_file, which
 * db_open_access_file then opens; SQLite takes a zero-length file as an empty database. Statements
 * go through prepare_one, and the function that asked for one finalizes it before returning.
 */
#include "platform/database/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/database/workbook.h"
#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace platform::db {

namespace fs = std::filesystem;

// Per-unit state. A null connection means closed, and an empty folder_native means that no private
// folder exists yet; the two folder strings name the same directory and are set together.
struct ExternalDatabase::Impl {
    sqlite3* connection = nullptr;
    std::string folder_native;   // the private folder, once made
    std::string folder_program;  // the same as a program path (GBK, '\')
};

ExternalDatabase::ExternalDatabase() : impl_(std::make_unique<Impl>()) {}

ExternalDatabase::~ExternalDatabase() {
    // The connection goes first, so SQLite has let go of its files before the folder is deleted.
    db_close(*this);
    if (!impl_->folder_native.empty()) {
        // With an error_code, a file system failure is stored there and ignored instead of being
        // thrown out of the destructor.
        std::error_code ec;
        fs::remove_all(impl_->folder_native, ec);
    }
}

namespace {

std::u16string utf16_of_utf8(const unsigned char* text, int bytes) {
    // SQLite hands out a null pointer for an SQL NULL, which becomes the empty string here.
    if (!text || bytes <= 0) return {};
    return platform::text::multibyte_to_wide(
        std::string_view(reinterpret_cast<const char*>(text), std::size_t(bytes)),
        platform::text::kCodePageUtf8);
}

// Accepts a bare file name only, so that joining it to the private folder cannot lead out of that
// folder.
bool plain_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

// Prepares exactly one statement; null when the text is empty, broken or holds more.
sqlite3_stmt* prepare_one(sqlite3* connection, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // SQLite compiles the first statement and points tail at what follows. Empty text or a lone
    // comment returns SQLITE_OK with a null statement, hence the second test; finalizing null does
    // nothing.
    if (sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()), &statement,
                           &tail) != SQLITE_OK ||
        !statement) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // Blanks and semicolons may follow: "SELECT 1; " passes, while "SELECT 1; SELECT 2" is refused
    // before anything runs.
    for (; tail && *tail; ++tail) {
        if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
            sqlite3_finalize(statement);
            return nullptr;
        }
    }
    return statement;
}

// Steps to the end and discards result rows; true only if SQLite reports completion. The caller
// still has to finalize the statement.
bool run_all_steps(sqlite3_stmt* statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

}  // namespace

std::string db_create_temporary_file(ExternalDatabase& unit, std::string_view file_name) {
    if (!plain_component(file_name)) return {};
    ExternalDatabase::Impl& d = unit.impl();
    // The folder is made on the first call and reused by later ones, so files of one unit share
    // it.
    if (d.folder_native.empty()) {
        const std::string temp_program = platform::sys::temp_folder();  // ends with '\'
        const std::string temp_native = platform::sys::native_path(temp_program);
        if (temp_native.empty()) return {};
        std::string pattern = temp_native;
        if (pattern.back() != '/') pattern.push_back('/');
        pattern += "quivero-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so pattern holds the real name
        // afterwards.
        if (!::mkdtemp(pattern.data())) return {};  // mode 0700, a name nobody else holds
        d.folder_native = pattern;
        // Takes the part after the last '/', the generated folder name, and appends it to the temp
        // folder in program form.
        d.folder_program = temp_program + pattern.substr(pattern.rfind('/') + 1);
    }
    const std::string native = d.folder_native + "/" + platform::text::gbk_to_utf8(file_name);
    // Leftovers of an earlier connection to that file would belong to another database.
    ::unlink((native + "-journal").c_str());
    ::unlink((native + "-wal").c_str());
    ::unlink((native + "-shm").c_str());
    const int fd =
        ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    if (::close(fd) != 0) return {};
    return d.folder_program + "\\" + std::string(file_name);
}

bool db_open_access_file(ExternalDatabase& unit, std::string_view program_path) {
    // The old connection is closed before the new path is checked, so a failed open leaves the
    // unit closed.
    db_close(unit);
    const std::string native = platform::sys::native_path(program_path);
    if (native.empty()) return false;
    sqlite3* connection = nullptr;
    const int rc = sqlite3_open_v2(native.c_str(), &connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and it has to be closed to free
        // it.
        sqlite3_close_v2(connection);
        return false;
    }
    // Defensive mode turns off SQL features that can deliberately corrupt the database file.
    sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Opening is lazy in SQLite; reading the schema shows whether the file is a database.
    sqlite3_stmt* probe = prepare_one(connection, "SELECT count(*) FROM sqlite_master");
    const bool ok = probe && run_all_steps(probe);
    sqlite3_finalize(probe);
    if (!ok) {
        sqlite3_close_v2(connection);
        return false;
    }
    unit.impl().connection = connection;
    return true;
}

bool db_execute_sql(ExternalDatabase& unit, std::string_view sql,
                    const std::vector<std::string>& values) {
    sqlite3* connection = unit.impl().connection;
    if (!connection) return false;
    sqlite3_stmt* statement = prepare_one(connection, platform::text::gbk_to_utf8(sql));
    if (!statement) return false;
    // The number of values must match the parameters exactly; "VALUES (?, ?)" with one value fails
    // without running.
    bool ok = sqlite3_bind_parameter_count(statement) == static_cast<int>(values.size());
    for (std::size_t i = 0; ok && i < values.size(); ++i) {
        const std::string value = platform::text::gbk_to_utf8(values[i]);
        // Parameters count from 1, hence i + 1. SQLITE_TRANSIENT makes SQLite copy the bytes,
        // since value is destroyed at the end of each pass. An empty value is bound as empty text,
        // not as NULL.
        ok = sqlite3_bind_text(statement, static_cast<int>(i) + 1, value.data(),
                               static_cast<int>(value.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    ok = ok && run_all_steps(statement);
    sqlite3_finalize(statement);
    return ok;
}

// SQLite does not nest BEGIN, so a second one before the commit returns false.
bool db_begin_transaction(ExternalDatabase& unit) { return db_execute_sql(unit, "BEGIN"); }

bool db_commit_transaction(ExternalDatabase& unit) { return db_execute_sql(unit, "COMMIT"); }

void db_close(ExternalDatabase& unit) {
    ExternalDatabase::Impl& d = unit.impl();
    // Closing a closed unit does nothing, which lets the destructor and db_open_access_file call
    // this unconditionally.
    if (!d.connection) return;
    sqlite3_close_v2(d.connection);  // rolls back what was not committed
    d.connection = nullptr;
}

bool db_is_open(const ExternalDatabase& unit) { return unit.impl().connection != nullptr; }

// Wraps a name for use in SQL and doubles inner quotes, so the name a"b becomes "a""b" and cannot
// end the identifier early.
std::string db_quote_identifier(std::string_view name) {
    // A GBK trail byte is never 0x22, so doubling by bytes is exact.
    std::string out = "\"";
    for (char c : name) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
}

bool db_copy_table_to_excel8(ExternalDatabase& unit, std::string_view table,
                             std::string_view workbook_path, std::string_view sheet_name) {
    sqlite3* connection = unit.impl().connection;
    if (!connection) return false;
    // Removes one pair of brackets, so "[Sheet1]" names the sheet Sheet1. The size test keeps a
    // lone "[" from matching as both ends.
    if (sheet_name.size() >= 2 && sheet_name.front() == '[' && sheet_name.back() == ']')
        sheet_name = sheet_name.substr(1, sheet_name.size() - 2);
    const std::u16string sheet = platform::text::gbk_to_utf16(sheet_name);
    if (!excel8_sheet_name_is_valid(sheet)) return false;
    const std::string native = platform::sys::native_path(workbook_path);
    if (native.empty()) return false;

    sqlite3_stmt* statement = prepare_one(
        connection, platform::text::gbk_to_utf8("SELECT * FROM " + db_quote_identifier(table)));
    if (!statement) return false;
    // Row by row into the writer, which keeps each distinct text once and writes the file
    // itself: the table is never held whole in memory besides that.
    Excel8SheetWriter writer(sheet);
    const int columns = sqlite3_column_count(statement);
    std::vector<std::u16string> texts(static_cast<std::size_t>(columns));
    // The views point into texts, so each must be set again after its string is assigned, as that
    // may move the characters.
    std::vector<std::u16string_view> views(static_cast<std::size_t>(columns));
    // The column names form the first row of the sheet.
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement, c);
        texts[std::size_t(c)] =
            utf16_of_utf8(reinterpret_cast<const unsigned char*>(name),
                          name ? static_cast<int>(std::char_traits<char>::length(name)) : 0);
        views[std::size_t(c)] = texts[std::size_t(c)];
    }
    bool fits = writer.add_row(views);
    int rc = SQLITE_DONE;
    while (fits && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // SQLite converts numbers to text here, so 12 arrives as "12". The pointer holds only
            // until the next step, so the text is converted right away.
            texts[std::size_t(c)] = utf16_of_utf8(sqlite3_column_text(statement, c),
                                                  sqlite3_column_bytes(statement, c));
            views[std::size_t(c)] = texts[std::size_t(c)];
        }
        fits = writer.add_row(views);  // false beyond the sheet's limits: stop reading
    }
    sqlite3_finalize(statement);
    // Anything but SQLITE_DONE means the table was not read to its end, and then write_file is not
    // called.
    if (!fits || rc != SQLITE_DONE) return false;
    return writer.write_file(native);
}

}  // namespace platform::db
