// 导出全部视频 in Quivero's real main window: the workbook's name and contents, the log lines,
// the hidden database window and the private temporary database.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "collector/exchange/export.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/collector_export/biff_reader.h"
#include "tests/collector_export/scratch.h"

namespace quivero::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTitles = {"序号",     "作品ID", "URI",  "描述信息", "动图",
                                          "视频地址", "点赞",   "评论", "分享",     "下载状态"};

// The unit's private folders in the temporary folder (the GUI toolkit may keep its own there).
std::set<std::string> database_folders(const std::string& temp) {
    std::set<std::string> out;
    for (const std::string& name : folder_entries(temp))
        if (name.rfind("quivero-", 0) == 0) out.insert(name);
    return out;
}

class ExportTest : public AppTest {
  protected:
    void SetUp() override {
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir) saved_tmpdir_ = tmpdir;
        ::setenv("TMPDIR", temp_.path.c_str(), 1);
        sys::set_run_folder_for_testing(run_.path);
        AppTest::SetUp();
    }
    void TearDown() override {
        AppTest::TearDown();
        sys::set_run_folder_for_testing("");
        if (saved_tmpdir_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    }
    // Chooses 导出全部视频 and returns what it logged.
    std::vector<std::string> export_by_menu() {
        const std::size_t before = log_messages().size();
        EXPECT_TRUE(ui::testing::select_menu_item(window_, "导出全部视频"));
        EXPECT_EQ(ui::find_window("ExportDbWindow"), 0) << "the database window is gone";
        EXPECT_EQ(ui::testing::open_window_count(), 1);
        EXPECT_EQ(database_folders(temp_.path), std::set<std::string>{}) << "no database is left";
        return log_messages_after(before);
    }
    ReadWorkbook read_book(const std::string& name_utf8) {
        return read_workbook_file(run_ / name_utf8);
    }

    ScratchFolder run_, temp_;
    std::string saved_tmpdir_;
};

TEST_F(ExportTest, FileNameIsOneSafeComponentOfTheQueryName) {
    struct Case {
        const char* name;
        std::string export_name;  // GBK
        std::string file;         // UTF-8
    };
    const Case cases[] = {
        {"no query yet", "", "导出.xls"},
        {"work id", "7012345678901234567", "7012345678901234567.xls"},
        {"music", gbk("音乐"), "音乐.xls"},
        {"separators and colon", "a/b:c", "abc.xls"},
        {"ends of the copy statement", "x]y;z", "xyz.xls"},
        {"nothing left", "\\*?\"<>|", "导出.xls"},
        {"climbing", "..\\..\\up", "....up.xls"},
        {"control characters", "tab\there\x01\x7f", "tabhere.xls"},
        {"trail bytes 5C 7C 5D belong to their characters", gbk("乗亅乚"), "乗亅乚.xls"},
        {"a lone lead byte", gbk("话题") + "\x81", "话题.xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        globals().export_name = c.export_name;
        EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出完成：" + c.file});
        EXPECT_EQ(folder_entries(run_.path), std::set<std::string>{c.file});
        EXPECT_TRUE(read_book(c.file).ok);
        EXPECT_EQ(utf8(globals().export_name), c.export_name.empty() ? "导出" : utf8(c.export_name))
            << "the query name itself is kept";
        fs::remove(run_ / c.file);
    }

    // 300 characters of 3 UTF-8 bytes: 83 of them and ".xls" fit in 255 bytes.
    std::string long_name;
    for (int i = 0; i < 300; ++i) long_name += "长";
    globals().export_name = gbk(long_name);
    std::string expected;
    for (int i = 0; i < 83; ++i) expected += "长";
    expected += ".xls";
    EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出完成：" + expected});
    EXPECT_EQ(folder_entries(run_.path), std::set<std::string>{expected});
}

TEST_F(ExportTest, EveryColumnAndRowReadsBackFromTheSheet) {
    const std::vector<std::vector<std::string>> rows = {
        {"1", "7012345678901234567", "v0200fg10000", "它's 'quoted' \"twice\" ''",
         "https://p/cover.webp", "https://v/1.mp4?a=1&b=2", "250", "3", "", "待下载"},
        {"2", "7012345678901234568", "", "'); drop table tmp; --", "", "", "1", "0", "0", "成功"},
        {"3", "7012345678901234569", "u", "中文描述，带标点；和]括号[", "c", "", "", "", "",
         "空地址"},
    };
    for (const auto& r : rows) add_row(r);
    globals().export_name = "7012345678901234567";
    EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出完成：7012345678901234567.xls"});

    const ReadWorkbook book = read_book("7012345678901234567.xls");
    ASSERT_TRUE(book.ok);
    EXPECT_EQ(book.sheet_names, std::vector<std::u16string>{u"Sheet1"});
    std::vector<std::vector<std::string>> expected = {kTitles};
    expected.insert(expected.end(), rows.begin(), rows.end());
    EXPECT_EQ(utf8_cells(book), expected) << "the hidden 动图 column is exported as well";
}

TEST_F(ExportTest, EmptyListGivesTheHeaderRow) {
    EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出完成：导出.xls"});
    const ReadWorkbook book = read_book("导出.xls");
    ASSERT_TRUE(book.ok);
    EXPECT_EQ(utf8_cells(book), std::vector<std::vector<std::string>>{kTitles});
}

TEST_F(ExportTest, SecondExportUnderTheSameNameReplacesTheWorkbook) {
    add_row({"1", "first"});
    EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出完成：导出.xls"});
    ui::list_view_delete_all_rows(ctl("超级列表框1"));
    add_row({"1", "second"});
    add_row({"2", "third"});
    EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出完成：导出.xls"});
    const auto cells = utf8_cells(read_book("导出.xls"));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[1][1], "second");
    EXPECT_EQ(cells[2][1], "third");
    EXPECT_EQ(folder_entries(run_.path), std::set<std::string>{"导出.xls"});
}

TEST_F(ExportTest, FailureLogsOnceAndLeavesNothing) {
    add_row({"1", "x"});
    fs::create_directory(run_ / "导出.xls");  // the name is taken by a folder
    EXPECT_EQ(export_by_menu(), std::vector<std::string>{"导出失败"});
    EXPECT_TRUE(fs::is_directory(run_ / "导出.xls"));
    EXPECT_EQ(folder_entries(run_.path), std::set<std::string>{"导出.xls"});
}

TEST_F(ExportTest, HiddenDatabaseWindowProgressAndPrivateDatabase) {
    for (int i = 1; i <= 3; ++i) add_row({std::to_string(i), "id" + std::to_string(i)});
    std::vector<std::pair<int, int>> progress;
    struct During {
        ui::WindowId window = 0;
        bool visible = true;
        std::set<std::string> temp, folder;
        unsigned mode = 0;
    } during;
    const auto record = [&](int property, int value) {
        progress.emplace_back(property, value);
        if (property != 13 || value != 1) return;
        during.window = ui::find_window("ExportDbWindow");
        during.visible = ui::control_visible(ui::window_ref(during.window));
        during.temp = database_folders(temp_.path);
        if (during.temp.size() == 1) {
            const std::string folder = temp_ / *during.temp.begin();
            during.folder = folder_entries(folder);
            struct stat st {};
            if (::stat(folder.c_str(), &st) == 0) during.mode = st.st_mode & 0777;
        }
    };
    const std::string path = sys::run_folder() + "\\" + gbk("列表.xls");
    ASSERT_TRUE(export_list_to_xls(ctl("超级列表框1"), path, gbk("[列表]"), record));

    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{12, 3}, {13, 1}, {13, 2}, {13, 3}}));
    EXPECT_NE(during.window, 0);
    EXPECT_FALSE(during.visible);
    ASSERT_EQ(during.temp.size(), 1u);
    EXPECT_EQ(during.mode, 0700u);
    EXPECT_EQ(during.folder.count("db.tmp"), 1u);

    EXPECT_EQ(ui::find_window("ExportDbWindow"), 0);
    EXPECT_EQ(ui::testing::open_window_count(), 1);
    EXPECT_EQ(database_folders(temp_.path), std::set<std::string>{});
    const ReadWorkbook book = read_book("列表.xls");
    ASSERT_TRUE(book.ok);
    EXPECT_EQ(book.sheet_names, std::vector<std::u16string>{u"列表"});
    EXPECT_EQ(book.cells.size(), 4u);

    progress.clear();
    ui::list_view_delete_all_rows(ctl("超级列表框1"));
    EXPECT_TRUE(export_list_to_xls(ctl("超级列表框1"), path, "[Sheet1]", record));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{12, 0}}));
    EXPECT_FALSE(export_list_to_xls(ctl("超级列表框1"), path, "[bad:name]", record));
    EXPECT_EQ(ui::testing::open_window_count(), 1);
}

}  // namespace
}  // namespace quivero::test
