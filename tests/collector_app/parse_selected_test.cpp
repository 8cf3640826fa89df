// The handlers that reach the service (查询 and the 解析选中 items) against its stand-in on
// 127.0.0.1.
#include <memory>

#include "collector/state/settings.h"
#include "platform/http/http.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/fakes/douyin/fake_douyin.h"

namespace quivero::test {
namespace {

using fakes::douyin::FakeDouyin;
using fakes::douyin::Host;

class ParseSelectedTest : public AppTest {
  protected:
    void SetUp() override {
        platform::http::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file);
        service_ = std::make_unique<FakeDouyin>();
        saved_ = quivero_settings();
        quivero_settings().share_host = service_->share_host();
        quivero_settings().play_host = service_->play_host();
        // A user query here needs no browser: its capture stops short of one.
        quivero_settings().browser_path = "/nonexistent/quivero-test/chromium";
        AppTest::SetUp();
    }
    void TearDown() override {
        AppTest::TearDown();
        quivero_settings() = saved_;
        service_.reset();
        platform::http::set_extra_ca_file("");
    }
    std::vector<std::string> row_utf8(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 10; ++c)
            cells.push_back(utf8(ui::list_view_cell(ctl("超级列表框1"), row, c)));
        return cells;
    }
    std::size_t requests_to(Host host) const {
        std::size_t n = 0;
        for (const auto& r : service_->log()) n += r.host == host;
        return n;
    }

    std::unique_ptr<FakeDouyin> service_;
    QuiveroSettings saved_;
};

constexpr const char* kWorkId = "7012345678901234567";

TEST_F(ParseSelectedTest, AcceptedQueryKeepsRunningWithStopUsableUntilStop) {
    fakes::douyin::WorkFields fields;
    fields.video_id = "v0300abc";
    service_->add_work(kWorkId, fields);
    service_->set_play_location("v0300abc", "https://cdn.test/b.mp4");
    service_->set_user_page("12345678901", fakes::douyin::user_page_html("小明"));
    struct Case {
        const char* input;
        bool buttons_idle_after;  // the single-work lookup idles the buttons, a capture does not
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"12345678901",
         false,
         {"获取方式：账号UID", "获取方式：用户-->作品", "浏览器启动失败：…", "开始查询"}},
        {kWorkId, true, {"获取方式：作品ID", "获取完成"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ui::set_control_text(ctl("编辑框_id_uid"), c.input);
        const std::size_t before = log_messages().size();
        ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
        std::vector<std::string> log = log_messages_after(before);
        for (std::string& line : log)
            if (line.starts_with("浏览器启动失败：")) line = "浏览器启动失败：…";
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(globals().running);
        EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 600) << "the idle end still has to come";
        EXPECT_EQ(ui::control_disabled(ctl("按钮1")), !c.buttons_idle_after);
        EXPECT_EQ(ui::control_disabled(ctl("按钮2")), c.buttons_idle_after);
        if (c.buttons_idle_after) continue;
        // 停止 is the way out of a capture.
        answer_box_ = [](const ui::testing::MessageBoxRequest&) {
            return ui::MessageBoxResult::cancel;
        };
        ASSERT_TRUE(ui::testing::click(ctl("按钮2")));
        EXPECT_FALSE(globals().running);
        EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 0);
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
    }
}

TEST_F(ParseSelectedTest, SelectedUriFillsTheAddressOrKeepsTheOldOne) {
    struct Case {
        const char* uri;
        const char* location;  // play API answer; nullptr = none
        const char* old_address;
        const char* address;  // cell 5 afterwards
        const char* logged;
    };
    const Case cases[] = {
        {"v0200fg10000abc", "https://cdn.test/a.mp4", "", "https://cdn.test/a.mp4", "获取完成"},
        {"v0200fg10000new", "https://cdn.test/new.mp4", "https://cdn.test/old.mp4",
         "https://cdn.test/new.mp4", "获取完成"},
        // No address from the service: the row keeps what it had, the log says it failed.
        {"v0200fg10000bad", nullptr, "https://cdn.test/old.mp4", "https://cdn.test/old.mp4",
         "获取失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ui::list_view_delete_all_rows(ctl("超级列表框1"));
        add_row({"1", kWorkId, "other"});
        const int row = add_row({"2", kWorkId, c.uri, "d", "", c.old_address, "", "", "", "成功"});
        if (c.location) service_->set_play_location(c.uri, c.location);
        service_->clear_log();
        ui::list_view_set_current_row(ctl("超级列表框1"), row);
        const std::size_t before = log_messages().size();
        ASSERT_TRUE(ui::testing::select_menu_item(window_, "解析选中URI"));

        const auto log = service_->log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].host, Host::play);
        EXPECT_EQ(fakes::douyin::query_value(log[0].request.query, "video_id"), c.uri);
        const auto cells = row_utf8(row);
        EXPECT_EQ(cells[5], c.address);
        EXPECT_EQ(cells[9], "成功") << "the status is not touched";
        EXPECT_EQ(row_utf8(0)[5], "");
        EXPECT_EQ(log_messages_after(before), std::vector<std::string>{c.logged});
    }
}

TEST_F(ParseSelectedTest, SelectedIdAndLinkRewriteTheCurrentRowInPlace) {
    fakes::douyin::WorkFields fields;
    fields.description = "小猫";
    fields.cover = "https://p.test/cover.webp";
    fields.video_id = "v0300abc";
    fields.digg_count = "250";
    fields.comment_count = "12";
    service_->add_work(kWorkId, fields);
    service_->set_play_location("v0300abc", "https://cdn.test/b.mp4");
    const std::string link =
        service_->add_redirect_link("iRNBho6u", service_->video_page_url(kWorkId));

    struct Case {
        const char* item;
        std::vector<std::string> row;  // cells 0-2 before
    };
    const Case cases[] = {
        {"解析选中ID", {"2", kWorkId, "v0300abc"}},
        {"解析选中链接", {"2", "", link}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ui::list_view_delete_all_rows(ctl("超级列表框1"));
        add_row({"1", "7000000000000000001", "keep", "旧", "", "", "9", "9", "9", "成功"});
        std::vector<std::string> before_cells = c.row;
        before_cells.resize(10, "x");
        const int row = add_row(before_cells);
        ui::list_view_set_current_row(ctl("超级列表框1"), row);
        const std::size_t before = log_messages().size();
        ASSERT_TRUE(ui::testing::select_menu_item(window_, c.item));

        EXPECT_EQ(ui::list_view_row_count(ctl("超级列表框1")), 2) << "no row is added";
        const std::vector<std::string> expected = {c.row[0],
                                                   c.row[1],
                                                   c.row[2],
                                                   "小猫",
                                                   "https://p.test/cover.webp",
                                                   "https://cdn.test/b.mp4",
                                                   "250",
                                                   "12",
                                                   "",
                                                   "待下载"};
        EXPECT_EQ(row_utf8(row), expected);
        EXPECT_EQ(row_utf8(0), (std::vector<std::string>{"1", "7000000000000000001", "keep", "旧",
                                                         "", "", "9", "9", "9", "成功"}));
        EXPECT_EQ(log_messages_after(before), std::vector<std::string>{"获取完成"});
    }
}

TEST_F(ParseSelectedTest, WithoutACurrentRowNothingIsWritten) {
    struct Case {
        const char* item;
        const char* logged;
    };
    const Case cases[] = {
        {"解析选中ID", "获取失败，作品ID为空"},
        {"解析选中链接", "获取失败，作品ID为空"},
        {"解析选中URI", "获取失败"},
    };
    add_row({"1", kWorkId, "v0200fg10000abc", "d", "", "https://cdn.test/old.mp4"});
    service_->set_play_location("v0200fg10000abc", "https://cdn.test/a.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ui::list_view_set_current_row(ctl("超级列表框1"), -1);
        service_->clear_log();
        const std::size_t before = log_messages().size();
        ASSERT_TRUE(ui::testing::select_menu_item(window_, c.item));
        EXPECT_EQ(ui::list_view_row_count(ctl("超级列表框1")), 1);
        EXPECT_EQ(row_utf8(0)[5], "https://cdn.test/old.mp4");
        EXPECT_EQ(requests_to(Host::share), 0u);
        EXPECT_EQ(log_messages_after(before), std::vector<std::string>{c.logged});
    }
}

}  // namespace
}  // namespace quivero::test
