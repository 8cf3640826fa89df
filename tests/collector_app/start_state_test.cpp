// The window as the user first sees it.
#include <algorithm>

#include "tests/collector_app/app_fixture.h"

namespace quivero::test {
namespace {

using ui::testing::control_state;

TEST_F(AppTest, StartsWithTheTemplateStateAndOneLogLine) {
    const ui::testing::ControlState win = control_state(ui::window_ref(window_));
    EXPECT_EQ(utf8(ui::control_text(ui::window_ref(window_))), "Quivero/批量去水印");
    EXPECT_EQ(win.geometry, (ui::testing::Geometry{50, 50, 729, 478}));

    EXPECT_EQ(utf8(ui::control_text(ctl("编辑框1"))), "【14:05:09】启动成功\r\n");

    const ui::ControlRef input = ctl("编辑框_id_uid");
    EXPECT_EQ(ui::control_text(input), "douyin");
    EXPECT_TRUE(control_state(input).focused);
    EXPECT_EQ(ui::edit_box_selection_start(input), 0);
    EXPECT_EQ(ui::edit_box_selection_length(input), 6);
    EXPECT_EQ(control_state(input).align, ui::Align::center);

    EXPECT_FALSE(ui::control_disabled(ctl("按钮1")));
    EXPECT_TRUE(ui::control_disabled(ctl("按钮2")));
    EXPECT_EQ(control_state(ctl("按钮1")).font_family, "隶书");
    EXPECT_EQ(control_state(ctl("按钮2")).font_family, "隶书");
    EXPECT_EQ(ui::timer_interval(ctl("时钟1")), 0);

    const ui::ControlRef long_video = ctl("选择框1");
    EXPECT_FALSE(ui::control_visible(long_video));
    EXPECT_TRUE(ui::control_disabled(long_video));
    EXPECT_FALSE(ui::check_box_checked(long_video));

    const ui::ControlRef kind = ctl("组合框_类型");
    EXPECT_EQ(ui::combo_box_current_index(kind), 0);
    ASSERT_EQ(control_state(kind).items.size(), 2u);
    EXPECT_EQ(utf8(control_state(kind).items[0]), "作品");
    EXPECT_EQ(utf8(control_state(kind).items[1]), "喜欢");

    const ui::testing::ControlState log = control_state(ctl("编辑框1"));
    EXPECT_TRUE(log.multi_line);
    EXPECT_TRUE(log.h_scroll);
    EXPECT_TRUE(log.v_scroll);
    EXPECT_FALSE(log.read_only);

    EXPECT_FALSE(ui::control_visible(ctl("Web浏览器1")));
    EXPECT_FALSE(ui::control_visible(ctl("分组框3")));

    // The created handler turns the browser's headless mode off.
    EXPECT_NE(std::find(browser_calls_.begin(), browser_calls_.end(), "browser_set_headless"),
              browser_calls_.end());

    // The run state starts idle; both locks exist, each once.
    QuiveroGlobals& g = globals();
    EXPECT_FALSE(g.running);
    EXPECT_FALSE(g.parsing);
    EXPECT_FALSE(g.listing_finished);
    ASSERT_EQ(g.lock_list.size(), 2u);
    EXPECT_EQ(g.idle_lock, g.lock_list[0].get());
    EXPECT_EQ(g.download_lock, g.lock_list[1].get());
}

TEST_F(AppTest, TheDesktopKnowsTheProgramAsQuivero) {
    const ui::testing::ProgramNames names = ui::testing::program_names();
    EXPECT_EQ(names.application, "quivero");  // the X11 window class
    EXPECT_EQ(names.desktop_file, "quivero");
}

TEST_F(AppTest, EveryControlHasItsPlaceTextAndLoadState) {
    struct Case {
        const char* name;
        ui::testing::Geometry geometry;  // relative to its parent
        const char* text;                // caption or content (UTF-8)
        bool visible, enabled;
        const char* font;  // requested family, "" = default
    };
    const Case cases[] = {
        {"分组框1", {3, 4, 373, 88}, "", true, true, ""},
        {"标签1", {16, 20, 149, 24}, "用户UID/作品ID/链接：", true, true, ""},
        {"编辑框_id_uid", {184, 20, 173, 24}, "douyin", true, true, ""},
        {"选择框1", {321, 20, 56, 24}, "长视频", false, false, ""},
        {"标签2", {17, 56, 68, 20}, "获取类型：", true, true, ""},
        {"组合框_类型", {102, 56, 85, 20}, "作品", true, true, ""},
        {"按钮1", {204, 49, 72, 32}, "查询", true, true, "隶书"},
        {"按钮2", {284, 49, 72, 32}, "停止", true, false, "隶书"},
        {"分组框4", {384, 4, 336, 88}, "运行日志：", true, true, ""},
        {"编辑框1", {7, 19, 321, 64}, "【14:05:09】启动成功\r\n", true, true, ""},
        {"分组框3", {1005, 52, 155, 88}, "用户信息", false, true, ""},
        {"标签_uid", {4, 20, 96, 24}, "UID", true, true, ""},
        {"标签_性别", {107, 20, 32, 24}, "性别", true, true, ""},
        {"标签_昵称", {4, 57, 144, 24}, "昵称", true, true, ""},
        {"分组框2", {2, 96, 718, 336}, "查询结果", true, true, ""},
        {"超级列表框1", {8, 16, 702, 312}, "", true, true, ""},
        {"Web浏览器1",
         {730, 8, 232, 400},
         "Mozilla/5.0 (Linux; Android 5.0; SM-G900P Build/LRX21T) AppleWebKit/537.36 (KHTML, like "
         "Gecko) Chrome/69.0.3497.100 Mobile Safari/537.36",
         false,
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ui::testing::ControlState s = control_state(ctl(c.name));
        ASSERT_TRUE(s.exists);
        EXPECT_EQ(s.geometry, c.geometry);
        EXPECT_EQ(utf8(s.text), c.text);
        EXPECT_EQ(s.visible, c.visible);
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.font_family, c.font);
    }
}

TEST_F(AppTest, ListHasTheTenResultColumnsAndNoRows) {
    struct Column {
        const char* title;
        int width;
        ui::Align align;
    };
    const Column expected[] = {
        {"序号", 50, ui::Align::left},   {"作品ID", 130, ui::Align::center},
        {"URI", 95, ui::Align::center},  {"描述信息", 100, ui::Align::left},
        {"动图", 0, ui::Align::left},    {"视频地址", 100, ui::Align::left},
        {"点赞", 50, ui::Align::center}, {"评论", 50, ui::Align::center},
        {"分享", 50, ui::Align::center}, {"下载状态", 60, ui::Align::center},
    };
    const ui::ControlRef list = ctl("超级列表框1");
    EXPECT_EQ(ui::list_view_row_count(list), 0);
    EXPECT_TRUE(ui::testing::list_view_has_check_boxes(list));
    ASSERT_EQ(ui::list_view_column_count(list), 10);
    const auto columns = ui::testing::list_view_columns(list);
    ASSERT_EQ(columns.size(), 10u);
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(utf8(ui::list_view_column_title(list, c)), expected[c].title);
        EXPECT_EQ(columns[c].width, expected[c].width);
        EXPECT_EQ(columns[c].align, expected[c].align);
        EXPECT_EQ(columns[c].hidden, expected[c].width == 0);
    }
}

TEST_F(AppTest, MenuBarHasTheMenusInOrderWithBatchImportHidden) {
    struct Menu {
        const char* text;
        bool visible;
        std::vector<std::string> items;
    };
    const std::vector<Menu> expected = {
        {"导入", true, {"导入作品链接", "导入作品ID", "导入作品URI"}},
        {"批量导入", false, {"导入用户ID", "导入用户链接", "导入音乐链接", "导入话题链接"}},
        {"导出", true, {"全选", "导出全部视频", "复制视频地址", "复制动图地址"}},
        {"下载", true, {"下载选中项", "下载所有勾选", "下载全部已解析"}},
        {"解析",
         true,
         {"解析选中链接", "解析全部链接", "解析选中ID", "解析全部ID", "解析选中URI",
          "解析全部URI"}},
        {"打赏", true, {"有钱人点这里", "特别有钱的人点这里"}},
    };
    const auto bar = ui::testing::menu_bar(window_);
    ASSERT_EQ(bar.size(), expected.size());
    for (std::size_t m = 0; m < expected.size(); ++m) {
        SCOPED_TRACE(expected[m].text);
        EXPECT_EQ(utf8(bar[m].text), expected[m].text);
        EXPECT_EQ(bar[m].visible, expected[m].visible);
        ASSERT_EQ(bar[m].items.size(), expected[m].items.size());
        for (std::size_t i = 0; i < expected[m].items.size(); ++i)
            EXPECT_EQ(utf8(bar[m].items[i].text), expected[m].items[i]);
    }
}

}  // namespace
}  // namespace quivero::test
