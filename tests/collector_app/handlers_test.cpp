// The handlers the main window binds directly.
#include <algorithm>
#include <string>
#include <vector>

#include "collector/app/tip_pictures.h"
#include "collector/query/parse_loop.h"
#include "platform/image/image.h"
#include "tests/collector_app/app_fixture.h"

namespace quivero::test {
namespace {

using ui::MessageBoxResult;

// A query in progress as 查询 leaves it: 停止 usable, timer running.
void enter_running_query(const ui::ControlRef& stop, const ui::ControlRef& query,
                         const ui::ControlRef& timer) {
    globals().running = true;
    globals().parsing = true;
    ui::set_timer_interval(timer, 600);
    ui::set_control_disabled(stop, false);
    ui::set_control_disabled(query, true);
}

TEST_F(AppTest, StopAsksWithTheCaptureHaltedAndLogsTheAnswer) {
    struct Case {
        MessageBoxResult answer;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {MessageBoxResult::ok, {"正在停止", "开始解析", "解析完成", "已停止"}},
        {MessageBoxResult::cancel, {"正在停止", "选择了不解析", "已停止"}},
    };
    // Every row already has an address: the pass that OK starts has nothing to fetch.
    add_row(
        {"1", "7012345678901234567", "v0200", "d", "", "https://v/1.mp4", "1", "2", "3", "待下载"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log[1]);
        enter_running_query(ctl("按钮2"), ctl("按钮1"), ctl("时钟1"));
        browser_calls_.clear();
        boxes_.clear();
        const std::size_t before = log_messages().size();
        struct InBox {
            int timer = -1;
            bool running = true, parsing = true;
            std::vector<std::string> browser_calls;
        } in_box;
        answer_box_ = [&](const ui::testing::MessageBoxRequest&) {
            in_box.timer = ui::timer_interval(ctl("时钟1"));
            in_box.running = globals().running;
            in_box.parsing = globals().parsing;
            in_box.browser_calls = browser_calls_;
            return c.answer;
        };
        ASSERT_TRUE(ui::testing::click(ctl("按钮2")));

        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(utf8(boxes_[0].text), "是否解析空地址列表？");
        EXPECT_EQ(utf8(boxes_[0].caption), "提示信息");
        EXPECT_EQ(boxes_[0].buttons, ui::MessageBoxButtons::ok_cancel);
        // While the question is open nothing may end the capture and start a pass.
        EXPECT_EQ(in_box.timer, 0);
        EXPECT_FALSE(in_box.running);
        EXPECT_FALSE(in_box.parsing);
        EXPECT_NE(
            std::find(in_box.browser_calls.begin(), in_box.browser_calls.end(), "browser_stop"),
            in_box.browser_calls.end());

        EXPECT_EQ(log_messages_after(before), c.log);
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
        EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 0);
        EXPECT_FALSE(globals().running);
        EXPECT_FALSE(globals().parsing);
        // The page is stopped, then its cookies go.
        ASSERT_GE(browser_calls_.size(), 2u);
        EXPECT_EQ(browser_calls_[browser_calls_.size() - 2], "browser_stop");
        EXPECT_EQ(browser_calls_.back(), "browser_clear_cookies");
        EXPECT_EQ(ui::list_view_cell(ctl("超级列表框1"), 0, 5), "https://v/1.mp4");
    }
}

TEST_F(AppTest, QueryTrimsTheInputClearsTheListAndStartsTheTimer) {
    struct Case {
        std::string typed;    // GBK
        std::string trimmed;  // GBK
    };
    const std::string wide_space = "\xA1\xA1";
    const Case cases[] = {
        {"   ", ""},
        {wide_space + " douyin " + wide_space, "douyin"},
        {" \tdouyin\t ", "\tdouyin\t"},  // only spaces are trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        add_row({"1", "7012345678901234567"});
        add_row({"2", "7012345678901234568"});
        globals().listing_finished = true;
        globals().export_name = "old";
        ui::set_control_text(ctl("编辑框_id_uid"), c.typed);
        ASSERT_TRUE(ui::testing::click(ctl("按钮1")));
        EXPECT_EQ(ui::control_text(ctl("编辑框_id_uid")), c.trimmed);
        EXPECT_EQ(ui::list_view_row_count(ctl("超级列表框1")), 0);
        EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 600);
        EXPECT_FALSE(globals().listing_finished);
        EXPECT_NE(globals().export_name, "old");
        // An input that is no ID is turned down by the dispatch: the query ends at once.
        EXPECT_EQ(log_messages().back(), "只支持用户UID/作品ID/链接");
        EXPECT_FALSE(globals().running);
        EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
        EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
        ui::set_timer_interval(ctl("时钟1"), 0);
    }
}

TEST_F(AppTest, InputDoubleClickEmptiesTheBox) {
    ASSERT_TRUE(ui::testing::double_click(ctl("编辑框_id_uid")));
    EXPECT_EQ(ui::control_text(ctl("编辑框_id_uid")), "");
}

TEST_F(AppTest, DoubleClickTogglesTheCurrentRowAndCheckAllOnlyTicks) {
    const ui::ControlRef list = ctl("超级列表框1");
    // 全选 on an empty list changes nothing.
    ASSERT_TRUE(ui::testing::select_menu_item(window_, "全选"));
    EXPECT_EQ(ui::list_view_row_count(list), 0);

    add_row({"1"}, false);
    add_row({"2"}, true);
    add_row({"3"}, false);
    struct Step {
        int row;
        std::vector<bool> after;
    };
    const Step steps[] = {
        {0, {true, true, false}},
        {0, {false, true, false}},
        {1, {false, false, false}},
        {1, {false, true, false}},
    };
    auto checks = [&] {
        std::vector<bool> v;
        for (int r = 0; r < ui::list_view_row_count(list); ++r)
            v.push_back(ui::list_view_checked(list, r));
        return v;
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(ui::testing::double_click(list, s.row));
        EXPECT_EQ(checks(), s.after);
    }
    // Without a current row a double-click changes nothing.
    ui::list_view_set_current_row(list, -1);
    ui::raise_event(list, ui::Event::double_clicked);
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));

    ASSERT_TRUE(ui::testing::select_menu_item(window_, "全选"));
    EXPECT_EQ(checks(), (std::vector<bool>{true, true, true}));
    ASSERT_TRUE(ui::testing::select_menu_item(window_, "全选"));
    EXPECT_EQ(checks(), (std::vector<bool>{true, true, true}));
}

TEST_F(AppTest, RightClickPopsUpTheExportMenu) {
    std::vector<std::string> popped;
    ui::testing::set_popup_menu_observer([&](ui::WindowId w, const std::string& name) {
        EXPECT_EQ(w, window_);
        popped.push_back(name);
    });
    add_row({"1"});
    ASSERT_TRUE(ui::testing::right_click(ctl("超级列表框1"), 0));
    EXPECT_EQ(popped, std::vector<std::string>{"导出"});
}

TEST_F(AppTest, CopyItemsPutTheCellOnTheClipboardOnlyWhenThereIsOne) {
    enum class Mode { copies, clipboard_fails, no_current_row };
    struct Case {
        const char* item;
        Mode mode;
        const char* clipboard;  // expected clipboard afterwards (UTF-8)
        const char* logged;     // expected new log line, or nullptr
    };
    const Case cases[] = {
        {"复制视频地址", Mode::copies, "https://v/视频.mp4", "复制视频地址成功"},
        {"复制动图地址", Mode::copies, "https://p/动图.webp", "复制图片地址成功"},
        {"复制视频地址", Mode::clipboard_fails, "before", nullptr},
        {"复制动图地址", Mode::clipboard_fails, "before", nullptr},
        {"复制视频地址", Mode::no_current_row, "before", nullptr},
        {"复制动图地址", Mode::no_current_row, "before", nullptr},
    };
    const ui::ControlRef list = ctl("超级列表框1");
    add_row(
        {"1", "7012345678901234567", "v0200", "d", "https://p/动图.webp", "https://v/视频.mp4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + std::to_string(static_cast<int>(c.mode)));
        ASSERT_TRUE(ui::set_clipboard_text("before"));
        ui::list_view_set_current_row(list, c.mode == Mode::no_current_row ? -1 : 0);
        ui::testing::set_clipboard_fails(c.mode == Mode::clipboard_fails);
        const std::size_t before = log_messages().size();
        ASSERT_TRUE(ui::testing::select_menu_item(window_, c.item));
        ui::testing::set_clipboard_fails(false);
        EXPECT_EQ(utf8(ui::clipboard_text()), c.clipboard);
        const auto added = log_messages_after(before);
        if (c.logged) {
            EXPECT_EQ(added, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(added.empty());
        }
    }
}

TEST_F(AppTest, ParseAllMenusSetTheModeAndRunOnePass) {
    struct Case {
        const char* item;
        bool long_video;
    };
    const Case cases[] = {{"解析全部ID", true}, {"解析全部URI", false}, {"解析全部ID", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        globals().parsing = false;
        const std::size_t before = log_messages().size();
        ASSERT_TRUE(ui::testing::select_menu_item(window_, c.item));
        EXPECT_EQ(ui::check_box_checked(ctl("选择框1")), c.long_video);
        EXPECT_EQ(log_messages_after(before), (std::vector<std::string>{"开始解析", "解析完成"}));
        // The check box stays out of the user's reach.
        EXPECT_FALSE(ui::control_visible(ctl("选择框1")));
    }
}

TEST_F(AppTest, LongVideoNoticeNamesTheChosenInterface) {
    struct Case {
        bool checked;
        const char* text;
    };
    const Case cases[] = {
        {true, "已选择长视频解析接口。注意：该接口可解析长视频，但解析速度较慢"},
        {false, "已选择普通解析接口。注意：该接口解析速度较快，但无法解析长视频"},
    };
    answer_box_ = [](const ui::testing::MessageBoxRequest&) { return MessageBoxResult::ok; };
    for (const Case& c : cases) {
        boxes_.clear();
        ui::set_check_box_checked(ctl("选择框1"), c.checked);
        long_video_check_clicked();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(utf8(boxes_[0].text), c.text);
        EXPECT_EQ(utf8(boxes_[0].caption), "提示信息");
        EXPECT_EQ(boxes_[0].buttons, ui::MessageBoxButtons::ok);
    }
}

TEST_F(AppTest, BothTipItemsOpenTheSameModalTipWindow) {
    for (const char* item : {"有钱人点这里", "特别有钱的人点这里"}) {
        SCOPED_TRACE(item);
        struct Seen {
            ui::WindowId tip = 0;
            std::string title;
            ui::testing::Geometry geometry;
            bool main_blocked = false;
            bool left_picture = false, right_picture = false;
            std::string left_caption, right_caption;
            std::vector<ui::testing::Geometry> places;  // 图片框3, 图片框1, 标签1, 标签2
            std::vector<std::string> caption_fonts;
        } seen;
        ui::testing::set_window_shown_observer([&](ui::WindowId w) {
            if (w == window_ || seen.tip != 0) return;
            seen.tip = w;
            seen.title = utf8(ui::control_text(ui::window_ref(w)));
            seen.geometry = ui::testing::control_state(ui::window_ref(w)).geometry;
            seen.main_blocked = ui::testing::control_state(ctl("按钮1")).input_blocked;
            seen.left_picture = ui::testing::control_state(ui::control(w, "图片框3")).has_picture;
            seen.right_picture = ui::testing::control_state(ui::control(w, "图片框1")).has_picture;
            seen.left_caption = utf8(ui::control_text(ui::control(w, "标签1")));
            seen.right_caption = utf8(ui::control_text(ui::control(w, "标签2")));
            for (const char* name : {"图片框3", "图片框1", "标签1", "标签2"})
                seen.places.push_back(ui::testing::control_state(ui::control(w, name)).geometry);
            for (const char* name : {"标签1", "标签2"})
                seen.caption_fonts.push_back(
                    ui::testing::control_state(ui::control(w, name)).font_family);
            // The main window takes no input now.
            EXPECT_FALSE(ui::testing::click(ctl("按钮1")));
            ui::testing::post_to_gui([w] { ui::testing::close_by_user(w); }, 10);
        });
        ASSERT_TRUE(ui::testing::select_menu_item(window_, item));
        ui::testing::set_window_shown_observer({});
        // The handler returned only once the tip window was closed.
        ASSERT_NE(seen.tip, 0);
        EXPECT_FALSE(ui::window_exists(seen.tip));
        EXPECT_EQ(seen.title, "感谢打赏");
        EXPECT_EQ(seen.geometry, (ui::testing::Geometry{50, 50, 550, 320}));
        EXPECT_TRUE(seen.main_blocked);
        EXPECT_TRUE(seen.left_picture);
        EXPECT_TRUE(seen.right_picture);
        EXPECT_EQ(seen.left_caption, "支付宝");
        EXPECT_EQ(seen.right_caption, "微信");
        EXPECT_EQ(
            seen.places,
            (std::vector<ui::testing::Geometry>{
                {0, 0, 266, 264}, {272, 0, 266, 264}, {0, 264, 266, 24}, {266, 264, 266, 24}}));
        EXPECT_EQ(seen.caption_fonts, (std::vector<std::string>{"隶书", "隶书"}));
        EXPECT_FALSE(ui::testing::control_state(ctl("按钮1")).input_blocked);
    }
}

TEST(TipPictures, AreAJpegAndAPngOfThePictureBoxSize) {
    const std::string_view jpeg = tip_picture_alipay_jpeg();
    const std::string_view png = tip_picture_wechat_png();
    ASSERT_GE(jpeg.size(), 4u);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    struct Case {
        platform::image::Picture picture;
        int brand_channel;  // the frame is blue (支付宝) or green (微信)
    };
    const Case cases[] = {{platform::image::decode_jpeg(jpeg), 2},
                          {platform::image::decode_png(png), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand_channel);
        EXPECT_EQ(c.picture.width, 266);
        EXPECT_EQ(c.picture.height, 264);
        ASSERT_FALSE(c.picture.empty());
        const std::size_t frame = (2 * 266 + 2) * 4;
        EXPECT_GT(c.picture.rgba[frame + c.brand_channel], c.picture.rgba[frame] + 100);
    }
}

}  // namespace
}  // namespace quivero::test
