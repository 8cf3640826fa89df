// The database unit over SQLite: its private temporary file, statements with bound values,
// the transaction, and the Excel 8.0 target read back from the written workbook.
#include "platform/database/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/system/system.h"
#include "platform/text/encoding.h"
#include "tests/collector_export/biff_reader.h"
#include "tests/collector_export/scratch.h"

namespace quivero::test {
namespace {

namespace fs = std::filesystem;
namespace db = platform::db;

// The database unit is given its non-ASCII statements and values in GBK, while this source and the
// direct SQLite queries use UTF-8.
std::string gbk(std::string_view utf8) { return platform::text::utf8_to_gbk(utf8); }

// Our scratch folders have ASCII names: their program path only swaps the separators.
std::string program_path(std::string native) {
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

// Values of column `column` of `table` in the database file, through a connection of its own.
std::vector<std::string> column_values(const std::string& native_file, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* connection = nullptr;
    // Read-only mode makes a missing file an error instead of creating it. SQLite can hand out a
    // connection even when opening fails, so that path closes it too.
    if (sqlite3_open_v2(native_file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << native_file;
        sqlite3_close(connection);
        return out;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            // NULL is shown as <null>, so it cannot be mistaken for an empty string that was
            // stored.
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(connection);
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has
    // statements. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return out;
}

// Starts each test with an open, empty database. path_ is the form the unit works with and native_
// is for looking at the file directly; exported workbooks go to out_.
class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = db::db_create_temporary_file(unit_, "db.tmp");
        ASSERT_FALSE(path_.empty());
        native_ = platform::sys::native_path(path_);
        ASSERT_TRUE(db::db_open_access_file(unit_, path_));
    }
    db::ExternalDatabase unit_;
    std::string path_, native_;
    ScratchFolder out_;
};

TEST(DatabaseTemporaryFile, PrivateFreshAndRemovedWithTheUnit) {
    // Declared outside the block so that the folder can still be looked up after the unit is
    // destroyed.
    std::string folder;
    {
        db::ExternalDatabase unit;
        const std::string path = db::db_create_temporary_file(unit, "db.tmp");
        ASSERT_FALSE(path.empty());
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(path.rfind(platform::sys::temp_folder(), 0), 0u) << "under the temporary folder";
        const std::string native = platform::sys::native_path(path);
        folder = fs::path(native).parent_path().string();
        EXPECT_NE(folder, fs::path(platform::sys::native_path(platform::sys::temp_folder()))
                              .parent_path()
                              .string())
            << "never directly in the shared folder";
        struct stat st {};
        // lstat does not follow links, so a symlink in place of the folder would fail the
        // directory check.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        ASSERT_EQ(::lstat(native.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // Only the bits for group and others are kept: mode 0600 leaves 0 and passes, 0644 leaves
        // 044 and fails.
        EXPECT_EQ(st.st_mode & 0077, 0u);

        // Every export starts from an empty database: a second call empties the file.
        put_file(native, "left over");
        EXPECT_EQ(db::db_create_temporary_file(unit, "db.tmp"), path);
        EXPECT_EQ(fs::file_size(native), 0u);

        db::ExternalDatabase other;
        const std::string other_path = db::db_create_temporary_file(other, "db.tmp");
        EXPECT_FALSE(other_path.empty());
        EXPECT_NE(other_path, path) << "units share no folder";

        // Names that are empty, step to a folder or contain either separator are refused with an
        // empty path.
        for (const char* bad : {"", ".", "..", "a/b", "a\\b", "..\\db.tmp"})
            EXPECT_EQ(db::db_create_temporary_file(unit, bad), "") << bad;
    }
    EXPECT_FALSE(fs::exists(folder)) << "removed with the unit";
}

TEST_F(DatabaseTest, ValuesAreBoundNeverSpliced) {
    ASSERT_TRUE(db::db_execute_sql(unit_, gbk("create table tmp (\"描述信息\" text, b text)")));
    const std::vector<std::string> values_utf8 = {
        "it's", "''", "'); drop table tmp; --", "\"quoted\"", "中文描述", "?", ":name", "",
    };
    // The x in column b marks these rows, which lets the queries below tell them from the row with
    // the lone lead byte.
    for (const std::string& v : values_utf8)
        ASSERT_TRUE(db::db_execute_sql(
            unit_, gbk("insert into tmp (\"描述信息\", b) values (?, ?)"), {gbk(v), "x"}))
            << v;
    // A lone GBK lead byte before a quote must not swallow the quote.
    ASSERT_TRUE(
        db::db_execute_sql(unit_, "insert into tmp (b) values (?)", {std::string("\x81'", 2)}));
    db::db_close(unit_);
    EXPECT_EQ(column_values(native_, "SELECT \"描述信息\" FROM tmp WHERE b = 'x' ORDER BY rowid"),
              values_utf8);
    const auto lone = column_values(native_, "SELECT b FROM tmp WHERE b <> 'x'");
    ASSERT_EQ(lone.size(), 1u);
    // Only the quote is checked. What the unpaired lead byte turns into is left open.
    EXPECT_EQ(lone[0].back(), '\'');
    // A count of 1 shows that the table is still there and that no value was run as a statement.
    EXPECT_EQ(column_values(native_, "SELECT count(*) FROM sqlite_master"),
              std::vector<std::string>{"1"});
}

TEST_F(DatabaseTest, StatementRules) {
    ASSERT_TRUE(db::db_execute_sql(unit_, "create table t (a text)"));
    // The number of values must equal the number of placeholders. A trailing semicolon is
    // accepted, a second statement is not, and a query succeeds even though its rows are not
    // returned.
    struct Case {
        const char* sql;
        std::vector<std::string> values;
        bool ok;
    };
    const Case cases[] = {
        {"insert into t (a) values (?)", {"1"}, true},
        {"insert into t (a) values (?);", {"2"}, true},
        {"insert into t (a) values (?)", {}, false},                  // too few values
        {"insert into t (a) values ('3')", {"x"}, false},             // too many
        {"insert into t (a) values ('4'); drop table t", {}, false},  // two statements
        {"", {}, false},
        {"   ", {}, false},
        {"this is not sql", {}, false},
        {"drop table missing", {}, false},
        {"select a from t", {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db::db_execute_sql(unit_, c.sql, c.values), c.ok) << c.sql;
    db::db_close(unit_);
    // The literals '3' and '4' are missing, so a refused call inserts nothing: the first half of
    // the two-statement text is not run either.
    EXPECT_EQ(column_values(native_, "SELECT a FROM t ORDER BY rowid"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(db::db_execute_sql(unit_, "select 1")) << "closed";
    db::db_close(unit_);  // idempotent
    EXPECT_FALSE(db::db_is_open(unit_));
}

TEST_F(DatabaseTest, CopyRunsInsideTheTransactionAndCloseDiscardsIt) {
    ASSERT_TRUE(
        db::db_execute_sql(unit_, gbk("create table tmp (\"序号\" text, \"作品ID\" text)")));
    ASSERT_TRUE(db::db_begin_transaction(unit_));
    ASSERT_TRUE(db::db_execute_sql(
        unit_, gbk("insert into tmp (\"序号\", \"作品ID\") values (?, ?)"), {"1", gbk("七")}));
    // The second column is left NULL here and comes back from the workbook as a blank cell.
    ASSERT_TRUE(db::db_execute_sql(unit_, gbk("insert into tmp (\"序号\") values (?)"), {"2"}));
    const std::string book = out_ / "book.xls";
    // The rows are not committed yet, so the copy has to read them through the unit's own
    // connection. The header row is made from the column names.
    ASSERT_TRUE(db::db_copy_table_to_excel8(unit_, "tmp", program_path(book), "[Sheet1]"));
    const ReadWorkbook read = read_workbook_file(book);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.sheet_names, std::vector<std::u16string>{u"Sheet1"});
    EXPECT_EQ(utf8_cells(read),
              (std::vector<std::vector<std::string>>{{"序号", "作品ID"}, {"1", "七"}, {"2", ""}}));
    db::db_close(unit_);  // never committed
    // The count is 0 and not an error because the table was created before the transaction began;
    // only the rows are lost.
    EXPECT_EQ(column_values(native_, "SELECT count(*) FROM tmp"), std::vector<std::string>{"0"});
}

TEST_F(DatabaseTest, CopyFailuresWriteNoFile) {
    ASSERT_TRUE(db::db_execute_sql(unit_, "create table tmp (a text)"));
    const std::string book = out_ / "book.xls";
    ASSERT_TRUE(db::db_copy_table_to_excel8(unit_, "tmp", program_path(book), "[Sheet1]"));
    // Kept to prove later that a failed copy leaves an existing workbook byte for byte unchanged.
    const std::string first = file_bytes(book);

    // Refused in turn: a table that does not exist, a sheet name with a colon, and an empty sheet
    // name.
    EXPECT_FALSE(db::db_copy_table_to_excel8(unit_, "missing", program_path(book), "[Sheet1]"));
    EXPECT_FALSE(db::db_copy_table_to_excel8(unit_, "tmp", program_path(book), "[a:b]"));
    EXPECT_FALSE(db::db_copy_table_to_excel8(unit_, "tmp", program_path(book), "[]"));

    // A relative path must stay in the run folder.
    platform::sys::set_run_folder_for_testing(out_ / "run");
    fs::create_directory(out_ / "run");
    // From out_/run this path would lead to out_/escaped.xls, which the folder listing at the end
    // would show.
    EXPECT_FALSE(db::db_copy_table_to_excel8(unit_, "tmp", "..\\escaped.xls", "[Sheet1]"));
    EXPECT_TRUE(db::db_copy_table_to_excel8(unit_, "tmp", "inside.xls", "[Sheet1]"));
    platform::sys::set_run_folder_for_testing("");
    EXPECT_TRUE(fs::exists(out_ / "run/inside.xls"));

    // One row more than a sheet holds under its header.
    ASSERT_TRUE(db::db_begin_transaction(unit_));
    // 65536 rows and the header need 65537 lines, one more than the 65536 an Excel 8 sheet has.
    // The transaction spares a commit for each insert.
    for (int i = 0; i < 65536; ++i)
        ASSERT_TRUE(
            db::db_execute_sql(unit_, "insert into tmp (a) values (?)", {std::to_string(i)}));
    EXPECT_FALSE(db::db_copy_table_to_excel8(unit_, "tmp", program_path(book), "[Sheet1]"));
    EXPECT_EQ(file_bytes(book), first) << "the earlier workbook stays as it was";
    // With one row removed, 65535 rows and the header fill the sheet exactly, and the value 65535
    // stands in its last line.
    ASSERT_TRUE(db::db_execute_sql(unit_, "delete from tmp where a = '0'"));
    EXPECT_TRUE(db::db_copy_table_to_excel8(unit_, "tmp", program_path(book), "[Sheet1]"));
    const ReadWorkbook full = read_workbook_file(book);
    ASSERT_TRUE(full.ok);
    EXPECT_EQ(full.dimension_rows, 65536u);
    EXPECT_EQ(utf8_of(full.cells.back()[0]), "65535");
    EXPECT_EQ(folder_entries(out_.path), (std::set<std::string>{"book.xls", "run"}));
}

TEST(DatabaseOpen, OnlyDatabaseFilesAndNoSymlinks) {
    db::ExternalDatabase unit;
    ScratchFolder folder;
    EXPECT_FALSE(db::db_open_access_file(unit, program_path(folder / "missing.db")));
    // The file is long enough to hold a database header, so it is refused for its content and not
    // its size.
    put_file(folder / "text.db", std::string(4096, 'x'));
    EXPECT_FALSE(db::db_open_access_file(unit, program_path(folder / "text.db")));
    // SQLite treats a file of 0 bytes as an empty database, so this one opens.
    put_file(folder / "empty.db", "");
    EXPECT_TRUE(db::db_open_access_file(unit, program_path(folder / "empty.db")));
    // The link leads to the file that was just accepted, so being a link is the only reason left
    // to refuse it.
    fs::create_symlink(folder / "empty.db", folder / "link.db");
    EXPECT_FALSE(db::db_open_access_file(unit, program_path(folder / "link.db")));
    // The unit was open on empty.db before the link was tried, so a failed open also gives up the
    // earlier connection.
    EXPECT_FALSE(db::db_is_open(unit)) << "a failed open leaves no connection";
    EXPECT_FALSE(db::db_open_access_file(unit, ""));
}

}  // namespace
}  // namespace quivero::test
