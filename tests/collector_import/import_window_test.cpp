// The three 导入 menus through Quivero's real main window: the open-file dialog, the rows a
// file adds behind the rows already listed, files that cannot be read, hostile content, large
// files, events that run while an import builds, and imported rows fed to the lookups.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collector/exchange/import.h"
#include "collector/query/lookup.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/collector_query/query_fixture.h"

namespace quivero::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using Row = std::vector<std::string>;  // cells 0-2 (UTF-8)

class ImportTest : public AppTest {
  protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        folder_ = fs::temp_directory_path() /
                  ("qv-import-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(folder_);
        use_fake_service(fake_);
        AppTest::SetUp();
        log_at_start_ = log_messages().size();
    }
    void TearDown() override {
        ui::testing::set_open_file_responder({});
        AppTest::TearDown();
        restore_settings();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    ui::ControlRef list() const { return ctl("超级列表框1"); }

    // Writes `bytes` to a file of the test folder; returns its program path (GBK).
    std::string file(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return gbk((folder_ / name).string());
    }
    std::string path_of(const std::string& name) const { return gbk((folder_ / name).string()); }

    // Chooses `path` in every following open-file dialog and runs `before_import` from it.
    void choose(const std::string& path, std::function<void()> before_import = {}) {
        ui::testing::set_open_file_responder(
            [this, path, before_import](const ui::testing::OpenFileRequest& r) {
                dialogs_.push_back(r);
                if (before_import) before_import();
                return path;
            });
    }
    // Picks `menu_item` (UTF-8) with `path` chosen in its dialog.
    void import_by_menu(const char* menu_item, const std::string& path) {
        choose(path);
        ASSERT_TRUE(ui::testing::select_menu_item(window_, menu_item));
    }

    // Cells 0-2 of every row.
    std::vector<Row> rows() const {
        std::vector<Row> out;
        for (int r = 0; r < ui::list_view_row_count(list()); ++r) {
            Row row;
            for (int c = 0; c < 3; ++c) row.push_back(utf8(ui::list_view_cell(list(), r, c)));
            out.push_back(row);
        }
        return out;
    }
    // True when cells 3-9 of the row are empty and it is not ticked (an imported row).
    bool only_imported_cells(int row) const {
        for (int c = 3; c < 10; ++c) {
            if (!ui::list_view_cell(list(), row, c).empty()) return false;
        }
        return !ui::list_view_checked(list(), row);
    }
    std::vector<std::string> new_log() const { return log_messages_after(log_at_start_); }

    fs::path folder_;
    std::vector<ui::testing::OpenFileRequest> dialogs_;
    std::size_t log_at_start_ = 0;
    FakeDouyin fake_;
};

TEST_F(ImportTest, EveryMenuAsksForATextFileInTheRunFolderAndCancelChangesNothing) {
    add_row(
        {"1", "7000000000000000001", "uri-a", "描述", "", "https://a/1.mp4", "", "", "", "成功"},
        true);
    for (const char* item : {"导入作品链接", "导入作品ID", "导入作品URI"}) {
        SCOPED_TRACE(item);
        dialogs_.clear();
        import_by_menu(item, "");
        ASSERT_EQ(dialogs_.size(), 1u);
        EXPECT_EQ(dialogs_[0].filter, "TXT|*.txt");
        EXPECT_EQ(dialogs_[0].initial_folder, sys::run_folder());
        EXPECT_EQ(rows(), (std::vector<Row>{{"1", "7000000000000000001", "uri-a"}}));
        EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 9)), "成功");
        EXPECT_TRUE(ui::list_view_checked(list(), 0));
    }
    EXPECT_TRUE(new_log().empty());
}

TEST_F(ImportTest, EachKindAddsOneRowPerLine) {
    const std::string id = "6834554893426650382";
    struct Case {
        const char* name;
        const char* menu_item;
        std::string content;  // file bytes
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"IDs, final CR-LF",
         "导入作品ID",
         id + "\r\n7000000000000000002\r\n",
         {{"1", id, ""}, {"2", "7000000000000000002", ""}}},
        {"IDs keep the first field", "导入作品ID", "a----b\r\nc", {{"1", "a", ""}, {"2", "c", ""}}},
        {"empty middle line gives a numbered row",
         "导入作品ID",
         "1\r\n\r\n2",
         {{"1", "1", ""}, {"2", "", ""}, {"3", "2", ""}}},
        {"bare LF file is one line", "导入作品ID", "1\n2\n", {{"1", "1\n2\n", ""}}},
        {"trailing spaces kept", "导入作品ID", "12  \r\n", {{"1", "12  ", ""}}},
        {"a link alone goes to 作品ID",
         "导入作品链接",
         "https://v.douyin.com/abc/\r\n",
         {{"1", "https://v.douyin.com/abc/", ""}}},
        {"link with its title",
         "导入作品链接",
         gbk("标题----https://v.douyin.com/abc/----x\r\n"),
         {{"1", "标题", "https://v.douyin.com/abc/"}}},
        {"URIs drop the third field",
         "导入作品URI",
         "a----b----c\r\nd----e",
         {{"1", "a", "b"}, {"2", "d", "e"}}},
        {"URI line with an empty second field", "导入作品URI", "a--------b", {{"1", "a", ""}}},
        {"GBK text", "导入作品链接", gbk("中文----链接"), {{"1", "中文", "链接"}}},
        // Taken byte for byte: the UTF-8 bytes of "你好" read as three GBK characters.
        {"UTF-8 without a mark read as GBK", "导入作品ID", "你好", {{"1", "浣犲ソ", ""}}},
        {"UTF-8 with a mark",
         "导入作品链接",
         "\xEF\xBB\xBF中文----链接\r\n",
         {{"1", "中文", "链接"}}},
        {"UTF-16 LE with a mark",
         "导入作品URI",
         "\xFF\xFE"
         "a\0-\0-\0-\0-\0b\0\r\0\n\0c\0"s,
         {{"1", "a", "b"}, {"2", "c", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::list_view_delete_all_rows(list());
        import_by_menu(c.menu_item, file("in.txt", c.content));
        EXPECT_EQ(rows(), c.rows);
        for (int r = 0; r < static_cast<int>(c.rows.size()); ++r)
            EXPECT_TRUE(only_imported_cells(r)) << "row " << r;
        EXPECT_TRUE(ui::control_visible(list()));
    }
    EXPECT_TRUE(new_log().empty()) << "the import logs nothing";
}

TEST_F(ImportTest, RowsFollowTheListedRowsWhichStayAsTheyWere) {
    for (int i = 1; i <= 5; ++i)
        add_row({std::to_string(i), "700000000000000000" + std::to_string(i), "", "", "",
                 "https://a/" + std::to_string(i), "", "", "", "待下载"},
                i % 2 == 0);
    import_by_menu("导入作品URI", file("uris.txt", "x----u1\r\ny----u2\r\n"));
    const std::vector<Row> got = rows();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[5], (Row{"6", "x", "u1"}));
    EXPECT_EQ(got[6], (Row{"7", "y", "u2"}));
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(got[std::size_t(r)][0], std::to_string(r + 1));
        EXPECT_EQ(ui::list_view_cell(list(), r, 5), "https://a/" + std::to_string(r + 1));
        EXPECT_EQ(utf8(ui::list_view_cell(list(), r, 9)), "待下载");
        EXPECT_EQ(ui::list_view_checked(list(), r), (r + 1) % 2 == 0);
    }
}

TEST_F(ImportTest, FilesThatCannotBeReadAddNothing) {
    add_row({"1", "a"});
    std::error_code ec;
    // Sparse files: no disk space is taken.
    const std::string over_size = file("big.txt", "");
    fs::resize_file(folder_ / "big.txt", kImportFileMaxBytes + 1, ec);
    ASSERT_FALSE(ec);
    std::string many_lines;
    for (std::size_t i = 0; i <= kImportMaxLines; ++i) many_lines += "\r\n";
    fs::create_directories(folder_ / "folder.txt");
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> log;  // what the run log says
    };
    const Case cases[] = {
        {"missing file", path_of("missing.txt"), {}},
        {"empty file", file("empty.txt", ""), {}},
        {"a folder", path_of("folder.txt"), {}},
        {"over the size limit", over_size, {"导入失败，文件超过64MB"}},
        {"over the line limit", file("lines.txt", many_lines), {"导入失败，超过1000000行"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t log_before = log_messages().size();
        import_by_menu("导入作品ID", c.path);
        EXPECT_EQ(rows(), (std::vector<Row>{{"1", "a", ""}}));
        EXPECT_TRUE(ui::control_visible(list()));
        EXPECT_EQ(log_messages_after(log_before), c.log);
    }
}

TEST_F(ImportTest, HostileContentGivesPlainRows) {
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    const std::string huge_line(4u << 20, 'x');
    struct Case {
        const char* name;
        const char* menu_item;
        std::string content;
        std::size_t rows;
        std::vector<Row> first_rows;  // checked when given
    };
    const Case cases[] = {
        {"NUL bytes dropped from the fields",
         "导入作品URI",
         "a\0b----c\0\r\n\0\0"s,
         2,
         {{"1", "ab", "c"}, {"2", "", ""}}},
        {"UTF-16 without a mark is one line",
         "导入作品ID",
         "1\0"
         "2\0\r\0\n\0"
         "3\0"s,
         1,
         {{"1", "12\r\n3", ""}}},
        {"lone lead bytes", "导入作品URI", "\x81\r\n\x82----\x83\r\n\xFF", 3, {}},
        {"binary", "导入作品URI", binary, 0, {}},
        {"one huge line", "导入作品ID", huge_line, 1, {{"1", huge_line, ""}}},
        {"file of NULs at the size limit",
         "导入作品ID",
         std::string(kImportFileMaxBytes, '\0'),
         1,
         {{"1", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::list_view_delete_all_rows(list());
        import_by_menu(c.menu_item, file("hostile.txt", c.content));
        const std::vector<Row> got = rows();
        if (c.rows == 0) {
            EXPECT_EQ(got.size(), split_import_lines(c.content).size());
        } else {
            EXPECT_EQ(got.size(), c.rows);
        }
        for (std::size_t r = 0; r < c.first_rows.size() && r < got.size(); ++r)
            EXPECT_EQ(got[r], c.first_rows[r]);
        for (std::size_t r = 0; r < got.size(); ++r) {
            EXPECT_EQ(got[r][0], std::to_string(r + 1));
            for (const std::string& cell : got[r]) EXPECT_EQ(cell.find('\0'), std::string::npos);
        }
    }
}

TEST_F(ImportTest, LargeFileIsBuiltInBatchesWithOnePumpAfterEach) {
    struct Case {
        int lines;
        std::uint64_t pumps;  // one per batch of 10,000 lines
    };
    for (const Case c : {Case{25000, 3}, Case{10000, 1}, Case{10001, 2}}) {
        SCOPED_TRACE(c.lines);
        ui::list_view_delete_all_rows(list());
        for (int i = 1; i <= 5; ++i) add_row({std::to_string(i), "old"});
        std::string content;
        for (int i = 1; i <= c.lines; ++i)
            content += "id" + std::to_string(i) + "----uri" + std::to_string(i) + "\r\n";
        int rows_seen_by_event = -1;
        std::uint64_t pumps_before = 0;
        choose(file("large.txt", content), [&] {
            pumps_before = ui::testing::pending_event_pumps();
            ui::testing::post_to_gui([&] { rows_seen_by_event = ui::list_view_row_count(list()); });
        });
        ASSERT_TRUE(ui::testing::select_menu_item(window_, "导入作品URI"));
        EXPECT_EQ(ui::testing::pending_event_pumps() - pumps_before, c.pumps);
        EXPECT_EQ(rows_seen_by_event, 5) << "an event ran while the rows were built";
        ASSERT_EQ(ui::list_view_row_count(list()), c.lines + 5);
        // Around the batch boundaries.
        for (int line : {1, 9999, 10000, 10001, 20000, 20001, 25000}) {
            if (line > c.lines) continue;
            SCOPED_TRACE(line);
            const int r = line + 4;
            EXPECT_EQ(ui::list_view_cell(list(), r, 0), std::to_string(line + 5));
            EXPECT_EQ(ui::list_view_cell(list(), r, 1), "id" + std::to_string(line));
            EXPECT_EQ(ui::list_view_cell(list(), r, 2), "uri" + std::to_string(line));
            EXPECT_TRUE(only_imported_cells(r));
        }
    }
}

TEST_F(ImportTest, WhatEventsDoWhileTheImportBuildsIsKept) {
    struct Case {
        const char* name;
        std::function<void()> during;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"a capture adds a row",
         [this] {
             add_row({"2", "captured"});
         },
         {{"1", "old", ""}, {"2", "captured", ""}, {"3", "new1", ""}, {"4", "new2", ""}}},
        {"a worker writes a cell",
         [this] { ui::list_view_set_cell(list(), 0, 2, "written"); },
         {{"1", "old", "written"}, {"2", "new1", ""}, {"3", "new2", ""}}},
        {"查询 clears the list",
         [this] { ui::list_view_delete_all_rows(list()); },
         {{"1", "new1", ""}, {"2", "new2", ""}}},
        {"another import runs",
         [this] {
             ui::testing::set_open_file_responder(
                 [p = file("inner.txt", "in1\r\n")](const ui::testing::OpenFileRequest&) {
                     return p;
                 });
             ui::testing::select_menu_item(window_, "导入作品ID");
         },
         {{"1", "old", ""}, {"2", "in1", ""}, {"3", "new1", ""}, {"4", "new2", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::list_view_delete_all_rows(list());
        add_row({"1", "old"});
        bool ran = false;
        choose(file("outer.txt", "new1\r\nnew2"), [&] {
            ui::testing::post_to_gui([&] {
                c.during();
                ran = true;
            });
        });
        ASSERT_TRUE(ui::testing::select_menu_item(window_, "导入作品ID"));
        EXPECT_TRUE(ran);
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(ImportTest, WindowClosedDuringTheImport) {
    bool ran = false;
    choose(file("ids.txt", "1\r\n2\r\n"), [&] {
        ui::testing::post_to_gui([&] {
            ui::close_window(window_);
            ran = true;
        });
    });
    ASSERT_TRUE(ui::testing::select_menu_item(window_, "导入作品ID"));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ui::window_exists(window_));
    EXPECT_EQ(ui::list_view_row_count(list()), 0);
}

TEST_F(ImportTest, TextArgumentAndReplacingTheRows) {
    add_row({"1", "old"});
    add_row({"2", "old"});
    struct Case {
        const char* name;
        std::string text;
        bool append;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"appended",
         "a----b\r\nc",
         true,
         {{"1", "old", ""}, {"2", "old", ""}, {"3", "a", "b"}, {"4", "c", ""}}},
        {"replacing numbers from 1", "x\r\ny", false, {{"1", "x", ""}, {"2", "y", ""}}},
        {"replacing with nothing", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportTimes times{-1, -1};
        import_text_file_to_list(list(), "", c.text, "----", 2, c.append, &times);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_GE(times.building_ms, 0);
        EXPECT_GE(times.total_ms, times.building_ms);
    }
}

TEST_F(ImportTest, BlockRecordsBecomeRows) {
    auto rec = [](char kind, const std::string& text) { return list_item_record(kind, text); };
    std::string twelve_cells = rec(kRowRecord, "1");
    for (int i = 1; i <= 12; ++i) twelve_cells += rec(kCellRecord, "c" + std::to_string(i));
    const std::string good = rec(kRowRecord, "1") + rec(kCellRecord, "a") + rec(kCellRecord, "b");
    struct Case {
        const char* name;
        std::string block;
        int added;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"row and cells", good, 1, {{"1", "a", "b"}}},
        {"row without cells", rec(kRowRecord, "7"), 1, {{"7", "", ""}}},
        {"first field as row title",
         rec(kRowRecord, "1") + build_row_cells("t----u", "----", 2, true),
         2,
         {{"1", "", ""}, {"t", "u", ""}}},
        {"cut-off last record", good + rec(kRowRecord, "2").substr(0, 18), 1, {{"1", "a", "b"}}},
        {"cut-off fixed bytes", good + std::string("\x00\xFF", 2), 1, {{"1", "a", "b"}}},
        {"cell before any row", rec(kCellRecord, "a") + good, 0, {}},
        {"unknown kind", good + rec('\x02', "x") + rec(kRowRecord, "2"), 1, {{"1", "a", "b"}}},
        {"empty block", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::list_view_delete_all_rows(list());
        EXPECT_EQ(append_list_item_block(list(), c.block), c.added);
        EXPECT_EQ(rows(), c.rows);
    }
    // Cells beyond the ten columns are dropped.
    ui::list_view_delete_all_rows(list());
    EXPECT_EQ(append_list_item_block(list(), twelve_cells), 1);
    EXPECT_EQ(ui::list_view_cell(list(), 0, 9), "c9");
}

TEST_F(ImportTest, ImportedRowsFeedTheSelectedRowLookups) {
    add_standard_work(fake_);
    const std::string link = fake_.add_redirect_link("s1", fake_.video_page_url(kWorkId));
    const fakes::douyin::WorkFields f = standard_work_fields();
    struct Case {
        const char* name;
        const char* import_item;
        std::string content;
        const char* parse_item;
    };
    const Case cases[] = {
        {"ID file, 解析选中ID", "导入作品ID", std::string(kWorkId) + "\r\n", "解析选中ID"},
        {"link file, 解析选中链接", "导入作品链接", gbk("标题----") + link + "\r\n",
         "解析选中链接"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::list_view_delete_all_rows(list());
        import_by_menu(c.import_item, file("work.txt", c.content));
        ASSERT_EQ(ui::list_view_row_count(list()), 1);
        ui::list_view_set_current_row(list(), 0);
        ASSERT_TRUE(ui::testing::select_menu_item(window_, c.parse_item));
        EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 3)), f.description);
        EXPECT_EQ(ui::list_view_cell(list(), 0, 5), kPlayAddress);
        EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 9)), "待下载");
    }
}

}  // namespace
}  // namespace quivero::test
