// The address parse loop on the GUI thread (停止 and the parse menus), and 解析全部链接.
#include "collector/query/parse_loop.h"

#include <string>
#include <vector>

#include "tests/collector_parse/parse_fixture.h"

namespace quivero::test {
namespace {

using ui::MessageBoxResult;

constexpr const char* kAddressA = "https://cdn.test/a.mp4";
constexpr const char* kAddressB = "https://cdn.test/b.mp4";

TEST_F(ParseTest, NormalModeFillsOnlyRowsWithoutAddressFromTheirUri) {
    play_->set("uriA", {kAddressA});
    play_->set("uriD", {"https://cdn.test/d.mp4"});
    play_->set("uriB", {"https://cdn.test/never.mp4"});
    struct Case {
        std::vector<std::string> before, after;
    };
    const Case rows[] = {
        {cells({"1", "7000000000000000001", "uriA"}),
         cells({"1", "7000000000000000001", "uriA", "", "", kAddressA, "", "", "", "待下载"})},
        // Already has an address: not looked up, not touched.
        {cells({"2", "7000000000000000002", "uriB", "d", "", "https://old/b.mp4", "5", "6", "7",
                "成功"}),
         cells({"2", "7000000000000000002", "uriB", "d", "", "https://old/b.mp4", "5", "6", "7",
                "成功"})},
        // No URI: skipped without a status.
        {cells({"3", "7000000000000000003", "", "x"}),
         cells({"3", "7000000000000000003", "", "x"})},
        // Only cells 5 and 9 change; the counts stay as captured.
        {cells({"4", "", "uriD", "desc", "c", "", "9", "8", "7", ""}),
         cells({"4", "", "uriD", "desc", "c", "https://cdn.test/d.mp4", "9", "8", "7", "待下载"})},
    };
    for (const Case& c : rows) add_row(c.before);
    ui::set_check_box_checked(ctl("选择框1"), true);
    set_buttons_running();
    const std::size_t before = log_messages().size();

    ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部URI"));

    EXPECT_FALSE(ui::check_box_checked(ctl("选择框1")));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(row_utf8(r), rows[r].after) << "row " << r;
    EXPECT_EQ(play_->count("uriA"), 1);
    EXPECT_EQ(play_->count("uriD"), 1);
    EXPECT_EQ(play_->count("uriB"), 0);
    EXPECT_TRUE(share_requests().empty()) << "normal mode asks only the play API";
    EXPECT_EQ(log_messages_after(before), (std::vector<std::string>{"开始解析", "解析完成"}));
    EXPECT_TRUE(buttons_idle());
}

TEST_F(ParseTest, LongVideoModeLooksUpTheWorkIdAndFillsMissingStatistics) {
    fakes::douyin::WorkFields first;
    first.description = "小猫";
    first.cover = "https://p.test/1.webp";
    first.video_id = "vid1";
    first.digg_count = "250";
    first.comment_count = "12";
    first.share_count = "3";
    fakes::douyin::WorkFields second = first;
    second.description = "小狗";
    second.cover = "https://p.test/2.webp";
    second.video_id = "vid2";
    second.digg_count = "4294967296";
    second.comment_count = "0";
    service_->add_work("7000000000000000001", first);
    service_->add_work("7000000000000000002", second);
    play_->set("vid1", {kAddressA});
    play_->set("vid2", {kAddressB});
    struct Case {
        std::vector<std::string> before, after;
    };
    const Case rows[] = {
        // From a user list: statistics present, so only the address and status are written.
        {cells({"1", "7000000000000000001", "uri1", "旧描述", "https://p.test/old.webp", "", "100",
                "5", "1", ""}),
         cells({"1", "7000000000000000001", "uri1", "旧描述", "https://p.test/old.webp", kAddressA,
                "100", "5", "1", "待下载"})},
        // From an ID file: description, cover and counts come from the lookup, shares empty.
        {cells({"2", "7000000000000000002", "", "", "", "", "", "", "x", ""}),
         cells({"2", "7000000000000000002", "", "小狗", "https://p.test/2.webp", kAddressB,
                "4294967296", "0", "", "待下载"})},
        // No work ID: skipped in this mode even with a URI.
        {cells({"3", "", "uri3"}), cells({"3", "", "uri3"})},
    };
    for (const Case& c : rows) add_row(c.before);
    const std::size_t before = log_messages().size();

    ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部ID"));

    EXPECT_TRUE(ui::check_box_checked(ctl("选择框1")));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(row_utf8(r), rows[r].after) << "row " << r;
    const std::vector<std::string> share = share_requests();
    ASSERT_EQ(share.size(), 4u);
    EXPECT_TRUE(share[0].starts_with("/share/video/7000000000000000001/?"));
    EXPECT_EQ(share[1], "/web/api/v2/aweme/iteminfo/?item_ids=7000000000000000001&dytk=tk0123abc");
    EXPECT_TRUE(share[2].starts_with("/share/video/7000000000000000002/?"));
    EXPECT_EQ(share[3], "/web/api/v2/aweme/iteminfo/?item_ids=7000000000000000002&dytk=tk0123abc");
    EXPECT_EQ(play_->count("vid1"), 1);
    EXPECT_EQ(play_->count("vid2"), 1);
    EXPECT_EQ(play_->count("uri3"), 0);
    EXPECT_EQ(log_messages_after(before), (std::vector<std::string>{"开始解析", "解析完成"}));
}

TEST_F(ParseTest, FailedLookupsAreRetriedTenTimesWithHalfSecondWaits) {
    struct Case {
        const char* name;
        bool long_video;
        int failures;         // failed lookups before the address comes (11 or more: never)
        int lookups;          // lookups made for the row
        const char* address;  // cell 5 afterwards
        const char* logged;
    };
    const Case cases[] = {
        {"first try", false, 0, 1, kAddressA, "解析完成"},
        {"one failure", false, 1, 2, kAddressA, "解析完成"},
        {"three failures", false, 3, 4, kAddressA, "解析完成"},
        {"ten failures", false, 10, 11, kAddressA, "解析完成"},
        // The row shows that it has no address; 下载 marks it 空地址. No line of its own.
        {"never", false, 99, 11, "", "解析完成"},
        {"long video, two failures", true, 2, 3, kAddressA, "解析完成"},
    };
    fakes::douyin::WorkFields fields;
    fields.video_id = "vidR";
    service_->add_work("7000000000000000009", fields);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::list_view_delete_all_rows(list());
        service_->clear_log();
        const std::string id = c.long_video ? "vidR" : "uri" + std::to_string(index++);
        std::vector<std::string> answers(static_cast<std::size_t>(std::min(c.failures, 11)), "");
        answers.push_back(kAddressA);
        if (c.failures > 10) answers = {""};
        play_->set(id, answers);
        add_row(cells({"1", "7000000000000000009", c.long_video ? "" : id}));
        globals().parsing = true;
        ui::set_check_box_checked(ctl("选择框1"), c.long_video);
        const std::size_t before = log_messages().size();

        parse_all_rows();

        EXPECT_EQ(play_->count(id), c.lookups);
        if (c.long_video) {
            EXPECT_EQ(share_requests().size(), static_cast<std::size_t>(2 * c.lookups))
                << "every retry repeats the whole lookup";
        }
        EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 5)), c.address);
        EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 9)), "待下载");
        EXPECT_EQ(log_messages_after(before), std::vector<std::string>{c.logged});
        // The first retry follows at once; every later one waits 500 ms after the one before.
        const std::vector<Clock::time_point> times = play_->times(id);
        // (A lookup itself takes time too, above all the long-video one with three requests:
        // compared with the second gap, the first lacks the whole wait.)
        if (times.size() >= 3) {
            EXPECT_LT(times[1] - times[0] + std::chrono::milliseconds(300), times[2] - times[1])
                << "the first retry does not wait";
        } else if (times.size() == 2) {
            EXPECT_LT(times[1] - times[0], std::chrono::milliseconds(300))
                << "the first retry does not wait";
        }
        for (std::size_t i = 2; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(500))
                << "lookup " << i + 1;
    }
}

TEST_F(ParseTest, WithParsingOffAtTheCallNothingHappens) {
    play_->set("uriA", {kAddressA});
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    globals().parsing = false;
    set_buttons_running();
    const std::size_t before = log_messages().size();

    parse_all_rows();

    EXPECT_EQ(play_->count("uriA"), 0);
    EXPECT_EQ(row_utf8(0), cells({"1", "7000000000000000001", "uriA"}));
    EXPECT_TRUE(log_messages_after(before).empty());
    EXPECT_FALSE(ui::control_disabled(ctl("按钮2")));
    EXPECT_TRUE(ui::control_disabled(ctl("按钮1")));
}

TEST_F(ParseTest, RowsAddedDuringThePassAreLeftForTheNextOne) {
    // Two failures: the pass waits (and handles events) inside the first row.
    play_->set("uriA", {"", "", kAddressA});
    play_->set("uriNew", {kAddressB});
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    bool added = false;
    ui::testing::post_to_gui([&] {
        add_row(cells({"2", "7000000000000000002", "uriNew"}));
        added = true;
    });
    ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部URI"));

    EXPECT_TRUE(added);
    EXPECT_EQ(utf8(ui::list_view_cell(list(), 0, 5)), kAddressA);
    EXPECT_EQ(row_utf8(1), cells({"2", "7000000000000000002", "uriNew"}));
    EXPECT_EQ(play_->count("uriNew"), 0);
}

TEST_F(ParseTest, AnAddressWrittenWhileThePassWaitsIsKept) {
    // The pass waits after its second failure; 解析选中URI finds the address meanwhile, and
    // the pass's own late answer must not replace it.
    constexpr const char* kManual = "https://cdn.test/manual.mp4";
    play_->set("uriA", {"", "", kManual, kAddressB});
    add_row(cells({"1", "7000000000000000001", "uriA"}));
    ui::testing::post_to_gui([this] {
        ui::list_view_set_current_row(list(), 0);
        ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析选中URI"));
    });
    const std::size_t before = log_messages().size();

    ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部URI"));

    EXPECT_EQ(play_->count("uriA"), 4);
    EXPECT_EQ(row_utf8(0), cells({"1", "7000000000000000001", "uriA", "", "", kManual}));
    EXPECT_EQ(log_messages_after(before),
              (std::vector<std::string>{"开始解析", "获取完成", "解析完成"}));
}

TEST_F(ParseTest, StopDuringAPassOnTheGuiThread) {
    struct Case {
        MessageBoxResult answer;
        std::vector<std::string> log;
        std::vector<std::string> row0, row1;
        int lookups_a, lookups_b;
    };
    // uriA fails twice, then gives A once, then fails for good: a pass that went on with its
    // retries after 停止 would end by overwriting A with an empty address.
    const Case cases[] = {
        // Cancel: the pass ends where it was; the row it was in stays as it was.
        {MessageBoxResult::cancel,
         {"开始解析", "正在停止", "选择了不解析", "已停止"},
         cells({"1", "7000000000000000001", "uriA"}),
         cells({"2", "7000000000000000002", "uriB"}),
         2,
         0},
        // OK: the new pass does the work; the interrupted one writes nothing more.
        {MessageBoxResult::ok,
         {"开始解析", "正在停止", "开始解析", "解析完成", "已停止"},
         cells({"1", "7000000000000000001", "uriA", "", "", kAddressA, "", "", "", "待下载"}),
         cells({"2", "7000000000000000002", "uriB", "", "", kAddressB, "", "", "", "待下载"}),
         3,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log[2]);
        play_->reset();
        play_->set("uriA", {"", "", kAddressA, ""});
        play_->set("uriB", {kAddressB});
        ui::list_view_delete_all_rows(list());
        add_row(cells({"1", "7000000000000000001", "uriA"}));
        add_row(cells({"2", "7000000000000000002", "uriB"}));
        globals().running = true;
        set_buttons_running();
        answer_box_ = [&](const ui::testing::MessageBoxRequest&) { return c.answer; };
        // Runs at the pass's first pump: the wait after the first failed retry.
        ui::testing::post_to_gui([this] { ASSERT_TRUE(ui::testing::click(ctl("按钮2"))); });
        const std::size_t before = log_messages().size();

        ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部URI"));

        EXPECT_EQ(log_messages_after(before), c.log);
        EXPECT_EQ(row_utf8(0), c.row0);
        EXPECT_EQ(row_utf8(1), c.row1);
        EXPECT_EQ(play_->count("uriA"), c.lookups_a);
        EXPECT_EQ(play_->count("uriB"), c.lookups_b);
        EXPECT_TRUE(buttons_idle());
        EXPECT_FALSE(globals().parsing);
    }
}

TEST_F(ParseTest, ParseAllLinksRewritesEveryRowFromItsShareLink) {
    fakes::douyin::WorkFields first;
    first.description = "小猫";
    first.cover = "https://p.test/1.webp";
    first.video_id = "vid1";
    first.digg_count = "250";
    first.comment_count = "12";
    fakes::douyin::WorkFields second = first;
    second.description = "小狗";
    second.video_id = "vid2";
    service_->add_work("7000000000000000001", first);
    service_->add_work("7000000000000000002", second);
    play_->set("vid1", {kAddressA});
    play_->set("vid2", {kAddressB});
    const std::string link1 =
        service_->add_redirect_link("aaa", service_->video_page_url("7000000000000000001"));
    const std::string link2 =
        service_->add_redirect_link("bbb", service_->video_page_url("7000000000000000002"));
    struct Case {
        std::vector<std::string> before, after;
    };
    const Case rows[] = {
        {cells({"1", "", link1}), cells({"1", "", link1, "小猫", "https://p.test/1.webp", kAddressA,
                                         "250", "12", "", "待下载"})},
        // No share link: empty work ID, the row stays as it was.
        {cells({"2", "", "abc", "d", "", "", "1", "2", "3", "成功"}),
         cells({"2", "", "abc", "d", "", "", "1", "2", "3", "成功"})},
        // A row that already has an address is handled too.
        {cells({"3", "x", link2, "旧", "", "https://old/c.mp4", "1", "1", "1", "成功"}),
         cells({"3", "x", link2, "小狗", "https://p.test/1.webp", kAddressB, "250", "12", "",
                "待下载"})},
    };
    for (const Case& c : rows) add_row(c.before);
    globals().parsing = false;  // not consulted
    set_buttons_running();
    const std::size_t before = log_messages().size();

    ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部链接"));

    for (int r = 0; r < 3; ++r) EXPECT_EQ(row_utf8(r), rows[r].after) << "row " << r;
    EXPECT_EQ(log_messages_after(before),
              (std::vector<std::string>{"获取完成", "获取失败，作品ID为空", "获取完成"}));
    EXPECT_TRUE(buttons_idle());
}

TEST_F(ParseTest, ParseAllLinksStopsWhenTheListIsReplacedUnderIt) {
    fakes::douyin::WorkFields fields;
    fields.video_id = "vid1";
    service_->add_work("7000000000000000001", fields);
    play_->set("vid1", {kAddressA});
    const std::string link1 =
        service_->add_redirect_link("aaa", service_->video_page_url("7000000000000000001"));
    add_row(cells({"1", "", link1}));
    add_row(cells({"2", "", link1}));
    // A new list arrives while the first row is handled (as 查询 would make it).
    ui::testing::post_to_gui([this] {
        ui::list_view_delete_all_rows(list());
        add_row(cells({"1", "7000000000000000005", "uri5"}));
        add_row(cells({"2", "7000000000000000006", "uri6"}));
    });
    const std::size_t before = log_messages().size();

    ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析全部链接"));

    EXPECT_EQ(log_messages_after(before), std::vector<std::string>{"获取完成"});
    EXPECT_EQ(row_utf8(0), cells({"1", "7000000000000000005", "uri5"}));
    EXPECT_EQ(row_utf8(1), cells({"2", "7000000000000000006", "uri6"}));
}

}  // namespace
}  // namespace quivero::test
