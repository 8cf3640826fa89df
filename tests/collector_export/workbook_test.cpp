// The BIFF8 writer read back by the test's own reader over libgsf: contents, record layout
// at the record edges, the format's limits, and the atomic replacement of the file.
#include "platform/database/workbook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/collector_export/biff_reader.h"
#include "tests/collector_export/scratch.h"

namespace quivero::test {
namespace {

using platform::db::build_excel8_workbook;
using platform::db::Excel8Rows;

// Rows padded to the widest row, as the sheet reads back.
std::vector<std::vector<std::u16string>> padded(const Excel8Rows& rows) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    auto out = rows;
    for (auto& r : out) r.resize(width);
    return out;
}

std::u16string text_of(std::size_t length, char16_t first) {
    std::u16string s(length, u'x');
    if (length) s[0] = first;
    return s;
}

Excel8Rows numbered_strings(int count) {
    Excel8Rows rows{{u"列"}};
    for (int i = 0; i < count; ++i) rows.push_back({utf16_of("字符串" + std::to_string(i))});
    return rows;
}

struct RoundTrip {
    const char* name;
    std::u16string sheet;
    Excel8Rows rows;
    std::size_t min_sst_records;
};

// The 3-byte string header and the first character must share a record: with the first
// record's 8 count bytes, strings of these lengths leave 3, 4, 5 and 6 bytes free.
const RoundTrip kRoundTrips[] = {
    {"header only", u"Sheet1", {{u"序号", u"作品ID", u"描述信息"}}, 1},
    {"gbk text quotes apostrophes",
     u"Sheet1",
     {{u"描述信息", u"点赞"},
      {u"它's \"好\" 'x' ''", u"1"},
      {u"a,b;c)--", u"'); drop table tmp; --"},
      {u"tab\tand\r\nbreak", u"€·—"}},
     1},
    {"beyond the basic plane", u"列表", {{u"😀a"}, {u"𠀀"}}, 1},
    {"ragged rows and blank cells", u"Sheet1", {{u"a", u"", u"c"}, {}, {u"", u"b"}, {u"x"}}, 1},
    {"duplicates share a string", u"Sheet1", {{u"待下载", u"待下载"}, {u"待下载", u"成功"}}, 1},
    {"a long cell spans records", u"Sheet1", {{text_of(20000, u'长'), u"after"}}, 5},
    {"many strings and buckets", u"Sheet1", numbered_strings(3000), 5},
    {"3 bytes left", u"Sheet1", {{text_of(4105, u'a'), u"xyz"}}, 2},
    {"5 bytes left", u"Sheet1", {{text_of(4104, u'a'), u"xyz"}}, 2},
    {"4 bytes left", u"Sheet1", {{text_of(4000, u'a'), text_of(103, u'b'), u"xyz"}}, 2},
    {"6 bytes left", u"Sheet1", {{text_of(4000, u'a'), text_of(102, u'b'), u"xyz"}}, 2},
    {"a cell of the longest length", u"Sheet1", {{text_of(32767, u'满')}}, 8},
};

TEST(Excel8Writer, CellsReadBackExactly) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const std::string bytes = build_excel8_workbook(c.sheet, c.rows);
        ASSERT_FALSE(bytes.empty());
        const ReadWorkbook book = read_workbook_bytes(bytes);
        ASSERT_TRUE(book.ok);
        EXPECT_EQ(book.sheet_names, std::vector<std::u16string>{c.sheet});
        EXPECT_EQ(book.dimension_rows, c.rows.size());
        EXPECT_EQ(book.cells, padded(c.rows));
        EXPECT_GE(book.sst_records, c.min_sst_records);
    }
    const ReadWorkbook shared =
        read_workbook_bytes(build_excel8_workbook(u"S", kRoundTrips[4].rows));
    EXPECT_EQ(shared.strings.size(), 2u);
}

TEST(Excel8Writer, RowByRowIntoAFileGivesTheSameWorkbook) {
    ScratchFolder folder;
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        platform::db::Excel8SheetWriter writer(c.sheet);
        for (const auto& row : c.rows) {
            const std::vector<std::u16string_view> views(row.begin(), row.end());
            ASSERT_TRUE(writer.add_row(views));
        }
        const std::string path = folder / "book.xls";
        ASSERT_TRUE(writer.write_file(path));
        EXPECT_EQ(file_bytes(path), build_excel8_workbook(c.sheet, c.rows));
        EXPECT_EQ(writer.bytes(), file_bytes(path));
    }
    // A row beyond the limits spends the writer: no bytes, no file.
    platform::db::Excel8SheetWriter writer(u"Sheet1");
    const std::u16string cell = u"a";
    const std::vector<std::u16string_view> ok_row{cell};
    const std::vector<std::u16string_view> wide(257, cell);
    ASSERT_TRUE(writer.add_row(ok_row));
    EXPECT_FALSE(writer.add_row(wide));
    EXPECT_FALSE(writer.add_row(ok_row));
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.bytes(), "");
    EXPECT_FALSE(writer.write_file(folder / "spent.xls"));
    EXPECT_FALSE(platform::db::Excel8SheetWriter(u"[bad]").ok());
    platform::db::Excel8SheetWriter good(u"Sheet1");
    ASSERT_TRUE(good.add_row(ok_row));
    EXPECT_FALSE(good.write_file(folder / "missing/book.xls"));
    EXPECT_EQ(folder_entries(folder.path), (std::set<std::string>{"book.xls"}));
}

TEST(Excel8Writer, LimitsOfTheFormat) {
    struct Limit {
        const char* name;
        std::u16string sheet;
        Excel8Rows rows;
        bool fits;
    };
    const std::vector<Limit> cases = {
        {"65536 rows", u"Sheet1", Excel8Rows(65536, {u"r"}), true},
        {"65537 rows", u"Sheet1", Excel8Rows(65537, {u"r"}), false},
        {"256 columns", u"Sheet1", {std::vector<std::u16string>(256, u"c")}, true},
        {"257 columns", u"Sheet1", {std::vector<std::u16string>(257, u"c")}, false},
        {"32768 characters", u"Sheet1", {{text_of(32768, u'x')}}, false},
        {"31-character name", std::u16string(31, u'n'), {{u"a"}}, true},
        {"32-character name", std::u16string(32, u'n'), {{u"a"}}, false},
        {"empty name", u"", {{u"a"}}, false},
        {"colon", u"a:b", {{u"a"}}, false},
        {"backslash", u"a\\b", {{u"a"}}, false},
        {"slash", u"a/b", {{u"a"}}, false},
        {"question mark", u"a?b", {{u"a"}}, false},
        {"asterisk", u"a*b", {{u"a"}}, false},
        {"brackets", u"[Sheet1]", {{u"a"}}, false},
        {"leading apostrophe", u"'a", {{u"a"}}, false},
        {"inner apostrophe", u"a'b", {{u"a"}}, true},
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = build_excel8_workbook(c.sheet, c.rows);
        EXPECT_EQ(!bytes.empty(), c.fits);
        if (!c.fits || bytes.empty()) continue;
        const ReadWorkbook book = read_workbook_bytes(bytes);
        ASSERT_TRUE(book.ok);
        EXPECT_EQ(book.cells, padded(c.rows));
    }
}

TEST(Excel8Writer, ReplacesTheFileOnlyWhenComplete) {
    namespace fs = std::filesystem;
    ScratchFolder folder;
    ScratchFolder outside;
    const std::string target = folder / "book.xls";

    // New, then replaced.
    ASSERT_TRUE(platform::db::replace_file_atomically(target, "one"));
    EXPECT_EQ(file_bytes(target), "one");
    ASSERT_TRUE(platform::db::replace_file_atomically(target, "two"));
    EXPECT_EQ(file_bytes(target), "two");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "a workbook is as readable as any file the user makes";

    // A symlink at the name is replaced, its target outside stays untouched.
    const std::string victim = outside / "victim";
    put_file(victim, "keep");
    fs::remove(target);
    fs::create_symlink(victim, target);
    ASSERT_TRUE(platform::db::replace_file_atomically(target, "three"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(file_bytes(target), "three");
    EXPECT_EQ(file_bytes(victim), "keep");

    // A folder of that name cannot be replaced: false, and nothing is left behind.
    const std::string taken = folder / "taken.xls";
    fs::create_directory(taken);
    EXPECT_FALSE(platform::db::replace_file_atomically(taken, "four"));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(folder_entries(folder.path), (std::set<std::string>{"book.xls", "taken.xls"}));

    // No such folder.
    EXPECT_FALSE(platform::db::replace_file_atomically(folder / "missing/book.xls", "five"));
}

}  // namespace
}  // namespace quivero::test
