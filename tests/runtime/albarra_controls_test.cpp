// Tab controls, radio buttons, status bars, run-time menu marks and left-button events, in a
// window laid out like the album downloader's; worker threads drive them as its operations do.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/runtime_fixture.h"

namespace rt_test {
namespace {

using ui::ControlKind;
using ui::Event;
using ui::testing::Geometry;
namespace t = ui::testing;

// What the handlers saw, in order (GUI thread).
std::vector<std::string> g_seen;

ui::Handler note(std::string what) {
    return [what](const ui::EventArgs& a) {
        g_seen.push_back(what + (a.page >= 0 ? ":" + std::to_string(a.page) : std::string()));
    };
}

ui::ControlTemplate on_page(ui::ControlTemplate c, int page) {
    c.page = page;
    return c;
}

ui::MenuTemplate menu_item(std::string text) {
    ui::MenuTemplate m;
    m.text = text;
    m.on_selected = note("menu:" + text);
    return m;
}

const char* const kQualities[] = {"超清", "高清", "标清", "缩略"};

ui::WindowTemplate album_window() {
    ui::WindowTemplate w;
    w.name = "AlbumWindow";
    w.title = "AlbarraV7.2";
    w.x = 50;
    w.y = 50;
    w.width = 528;
    w.height = 510;
    auto& cs = w.controls;
    {
        auto c = make_control(ControlKind::tab_control, "选择夹1", "", 16, 16, 496, 440);
        c.pages = {"登录", "相册", "关于"};
        c.events.push_back({Event::page_changed, [](const ui::EventArgs& a) {
                                // The new page is current when the handler runs.
                                const int now = ui::tab_control_current_page(a.source);
                                g_seen.push_back("page:" + std::to_string(a.page) + "/" +
                                                 std::to_string(now));
                            }});
        cs.push_back(std::move(c));
    }
    cs.push_back(on_page(
        make_control(ControlKind::picture_box, "图片框1", "选择夹1", 136, 144, 182, 182), 0));
    cs.push_back(on_page(
        make_control(ControlKind::label, "标签1", "选择夹1", 18, 37, 62, 24, "微博主页"), 1));
    cs.push_back(on_page(make_control(ControlKind::edit_box, "编辑框1", "选择夹1", 73, 37, 335, 24,
                                      "https://weibo.example/u/1000000001"),
                         1));
    {
        auto c = on_page(
            make_control(ControlKind::button, "按钮1", "选择夹1", 416, 36, 64, 25, "分析"), 1);
        c.events.push_back({Event::clicked, note("click:analyse")});
        cs.push_back(std::move(c));
    }
    {
        auto c = on_page(
            make_control(ControlKind::list_view, "超级列表框1", "选择夹1", 16, 72, 464, 320), 1);
        c.columns = {{"序号", 50}, {"相册名", 180}, {"照片数", 100}, {"创建时间", 120}};
        c.events.push_back({Event::right_clicked, note("right:list")});
        cs.push_back(std::move(c));
    }
    cs.push_back(on_page(make_control(ControlKind::check_box, "选择框1", "选择夹1", 16, 400, 140,
                                      24, "下载完成自动打开目录"),
                         1));
    {
        auto c = on_page(make_control(ControlKind::radio_button, "单选框1", "选择夹1", 182, 400,
                                      140, 24, "照片使用原始编号命名"),
                         1);
        c.events.push_back({Event::clicked, note("click:radio1")});
        cs.push_back(std::move(c));
    }
    {
        auto c = on_page(make_control(ControlKind::radio_button, "单选框2", "选择夹1", 339, 400,
                                      140, 24, "照片使用微博内容命名"),
                         1);
        c.events.push_back({Event::clicked, note("click:radio2")});
        cs.push_back(std::move(c));
    }
    {
        // Same container, another group name: its own group.
        auto c = on_page(
            make_control(ControlKind::radio_button, "单选框3", "选择夹1", 0, 0, 10, 10, "其他"), 1);
        c.group = "other";
        c.checked = true;
        cs.push_back(std::move(c));
    }
    {
        auto c = on_page(make_control(ControlKind::edit_box, "编辑框2", "选择夹1", 8, 40, 235, 368,
                                      "What's new:2018.03.16\r\n1.新增下载切换下载图片质量；"),
                         2);
        c.multi_line = c.v_scroll = true;
        c.events.push_back({Event::left_button_down, note("press:log")});
        cs.push_back(std::move(c));
    }
    {
        auto c = on_page(
            make_control(ControlKind::picture_box, "图片框2", "选择夹1", 248, 40, 235, 368), 2);
        c.picture = tiny_png();
        cs.push_back(std::move(c));
    }
    {
        // Same (empty) group name as page 1's pair, on another page: not in their group.
        auto c = on_page(
            make_control(ControlKind::radio_button, "单选框4", "选择夹1", 0, 0, 10, 10, "别页"), 2);
        c.checked = true;
        cs.push_back(std::move(c));
    }
    cs.push_back(make_control(ControlKind::status_bar, "状态条1", "", 0, 462, 522, 20, "状态:"));
    {
        auto c = make_control(ControlKind::edit_box, "编辑框3", "", 0, 0, 10, 10);
        c.events.push_back({Event::left_button_down, note("press:line")});
        cs.push_back(std::move(c));
    }

    ui::MenuTemplate quality;
    quality.text = "下载类型";
    for (const char* q : kQualities) quality.items.push_back(menu_item(q));
    ui::MenuTemplate top;
    top.name = "album_menu";
    top.text = "菜单";
    top.visible = false;
    top.items = {menu_item("下载相册"), quality};
    w.menus = {top};
    return w;
}

class AlbarraControlsTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_seen.clear();
    }
    ui::WindowId load(const ui::WindowTemplate& tmpl = album_window()) {
        const ui::WindowId id = ui::load_window(tmpl);
        EXPECT_NE(id, 0);
        return id;
    }
    ui::ControlRef c(ui::WindowId w, const char* name) { return ui::control(w, name); }
};

TEST_F(AlbarraControlsTest, ControlsSitOnTheirPagesWithTheTemplateGeometry) {
    const ui::WindowId w = load();
    const auto win = t::control_state(ui::window_ref(w));
    EXPECT_EQ(win.geometry, (Geometry{50, 50, 528, 510}));
    EXPECT_EQ(win.text, "AlbarraV7.2");
    EXPECT_FALSE(win.menu_bar);  // the only menu is hidden

    const auto tab = t::control_state(c(w, "选择夹1"));
    EXPECT_EQ(tab.geometry, (Geometry{16, 16, 496, 440}));
    EXPECT_EQ(tab.pages, (std::vector<std::string>{g("登录"), g("相册"), g("关于")}));
    EXPECT_EQ(tab.current_page, 0);
    EXPECT_EQ(tab.page, -1);
    EXPECT_EQ(ui::tab_control_page_count(c(w, "选择夹1")), 3);
    EXPECT_EQ(ui::tab_control_page_title(c(w, "选择夹1"), 2), g("关于"));
    EXPECT_EQ(ui::tab_control_page_title(c(w, "选择夹1"), 3), "");

    struct Case {
        const char* name;
        Geometry geometry;
        int page;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {"图片框1", {136, 144, 182, 182}, 0, ""},
        {"标签1", {18, 37, 62, 24}, 1, "微博主页"},
        {"编辑框1", {73, 37, 335, 24}, 1, "https://weibo.example/u/1000000001"},
        {"按钮1", {416, 36, 64, 25}, 1, "分析"},
        {"超级列表框1", {16, 72, 464, 320}, 1, ""},
        {"选择框1", {16, 400, 140, 24}, 1, "下载完成自动打开目录"},
        {"单选框1", {182, 400, 140, 24}, 1, "照片使用原始编号命名"},
        {"单选框2", {339, 400, 140, 24}, 1, "照片使用微博内容命名"},
        {"编辑框2", {8, 40, 235, 368}, 2, "What's new:2018.03.16\r\n1.新增下载切换下载图片质量；"},
        {"图片框2", {248, 40, 235, 368}, 2, ""},
        {"状态条1", {0, 462, 522, 20}, -1, "状态:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto s = t::control_state(c(w, k.name));
        EXPECT_TRUE(s.exists);
        EXPECT_EQ(s.geometry, k.geometry);
        EXPECT_EQ(s.page, k.page);
        EXPECT_EQ(s.text, g(k.text));
        EXPECT_TRUE(s.visible);  // its own flag
        // Only the first page (and what is off the tab control) is on screen.
        EXPECT_EQ(s.shown, k.page <= 0);
    }
    EXPECT_TRUE(t::control_state(c(w, "图片框2")).has_picture);
    EXPECT_FALSE(t::control_state(c(w, "图片框1")).has_picture);
}

TEST_F(AlbarraControlsTest, StatusBarPartsAreLaidOutByTheirWidths) {
    struct Case {
        const char* why;
        std::vector<ui::StatusPartTemplate> parts;
        int width;
        std::vector<t::StatusPartState> expected;
    };
    const Case cases[] = {
        {"no parts: one over the whole bar", {}, 522, {{g("状态:"), 0, 522}}},
        {"fixed, rest, fixed",
         {{100, "a"}, {-1, "中"}, {80, "c"}},
         400,
         {{"a", 0, 100}, {g("中"), 100, 220}, {"c", 320, 80}}},
        {"two share the rest; the last takes the odd pixel",
         {{100, "a"}, {-1, "b"}, {-1, "c"}},
         301,
         {{"a", 0, 100}, {"b", 100, 100}, {"c", 200, 101}}},
        {"past the right edge: cut",
         {{300, "a"}, {300, "b"}, {50, "c"}},
         400,
         {{"a", 0, 300}, {"b", 300, 100}, {"c", 400, 0}}},
        {"fixed parts short of the edge",
         {{50, "a"}, {50, "b"}},
         200,
         {{"a", 0, 50}, {"b", 50, 50}}},
        {"fixed parts wider than the bar leave the rest nothing",
         {{250, "a"}, {-1, "b"}},
         200,
         {{"a", 0, 200}, {"b", 200, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        ui::WindowTemplate tmpl;
        tmpl.name = "StatusWindow";
        tmpl.width = 600;
        tmpl.height = 100;
        auto bar =
            make_control(ControlKind::status_bar, "状态条1", "", 0, 60, k.width, 20, "状态:");
        bar.parts = k.parts;
        tmpl.controls.push_back(bar);
        const ui::WindowId w = load(tmpl);
        const auto ref = c(w, "状态条1");
        EXPECT_EQ(t::control_state(ref).parts, k.expected);
        EXPECT_EQ(ui::status_bar_part_count(ref), int(k.expected.size()));
        ui::close_window(w);
    }
}

TEST_F(AlbarraControlsTest, StatusBarTextsPerPart) {
    ui::WindowTemplate tmpl;
    tmpl.name = "StatusWindow";
    tmpl.width = 600;
    tmpl.height = 100;
    auto bar = make_control(ControlKind::status_bar, "状态条1", "", 0, 60, 522, 20);
    bar.parts = {{200, "状态:"}, {-1, "右"}};
    tmpl.controls.push_back(bar);
    tmpl.controls.push_back(make_control(ControlKind::label, "标签1", "", 0, 0, 50, 20, "x"));
    const ui::WindowId w = load(tmpl);
    const auto ref = c(w, "状态条1");
    EXPECT_EQ(ui::status_bar_text(ref, 0), g("状态:"));
    EXPECT_EQ(ui::status_bar_text(ref, 1), g("右"));

    EXPECT_TRUE(ui::status_bar_set_text(ref, 0, g("状态:正在分析相册数据")));
    EXPECT_EQ(ui::status_bar_text(ref, 0), g("状态:正在分析相册数据"));
    EXPECT_EQ(ui::status_bar_text(ref, 1), g("右"));  // the other part keeps its text
    EXPECT_EQ(ui::control_text(ref), g("状态:正在分析相册数据"));
    ui::set_control_text(ref, g("状态: 已成功登录"));
    EXPECT_EQ(ui::status_bar_text(ref, 0), g("状态: 已成功登录"));
    EXPECT_TRUE(ui::status_bar_set_text(ref, 1, ""));
    EXPECT_EQ(ui::status_bar_text(ref, 1), "");

    for (int part : {2, -1}) {
        SCOPED_TRACE(part);
        EXPECT_FALSE(ui::status_bar_set_text(ref, part, "x"));
        EXPECT_EQ(ui::status_bar_text(ref, part), "");
    }
    // Another kind of control gives the neutral value.
    EXPECT_FALSE(ui::status_bar_set_text(c(w, "标签1"), 0, "y"));
    EXPECT_EQ(ui::control_text(c(w, "标签1")), "x");
    EXPECT_EQ(ui::status_bar_part_count(c(w, "标签1")), 0);
    ui::redraw_now(ref);
    ui::redraw_now(ui::window_ref(w));
}

TEST_F(AlbarraControlsTest, PagesChangeByTheUserWithAnEventAndByTheProgramWithout) {
    const ui::WindowId w = load();
    const auto tab = c(w, "选择夹1");
    const auto button = c(w, "按钮1");
    // A control on a page that is not current takes no input.
    EXPECT_FALSE(t::click(button));

    struct Step {
        const char* why;
        bool by_user;
        int page;
        bool accepted;  // user steps only
        int current;    // afterwards
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {"user opens 相册", true, 1, true, 1, {"page:1/1"}},
        {"user clicks the current tab", true, 1, true, 1, {}},
        {"user: no such page", true, 3, false, 1, {}},
        {"user: negative page", true, -1, false, 1, {}},
        {"program opens 关于", false, 2, true, 2, {}},
        {"program: no such page", false, 7, true, 2, {}},
        {"user back to 登录", true, 0, true, 0, {"page:0/0"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        g_seen.clear();
        if (s.by_user) {
            EXPECT_EQ(t::select_tab_page(tab, s.page), s.accepted);
        } else {
            ui::set_tab_control_current_page(tab, s.page);
        }
        EXPECT_EQ(g_seen, s.events);
        EXPECT_EQ(ui::tab_control_current_page(tab), s.current);
        EXPECT_EQ(t::control_state(tab).current_page, s.current);
        // Exactly the current page's controls are on screen.
        EXPECT_EQ(t::control_state(c(w, "图片框1")).shown, s.current == 0);
        EXPECT_EQ(t::control_state(button).shown, s.current == 1);
        EXPECT_EQ(t::control_state(c(w, "编辑框2")).shown, s.current == 2);
        EXPECT_TRUE(t::control_state(c(w, "状态条1")).shown);
    }

    ASSERT_TRUE(t::select_tab_page(tab, 1));
    g_seen.clear();
    EXPECT_TRUE(t::click(button));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"click:analyse"}));
    // A disabled tab control takes no page change.
    ui::set_control_disabled(tab, true);
    EXPECT_FALSE(t::select_tab_page(tab, 2));
    EXPECT_EQ(ui::tab_control_current_page(tab), 1);
    // Tab commands on another kind of control are neutral.
    EXPECT_EQ(ui::tab_control_current_page(button), -1);
    EXPECT_EQ(ui::tab_control_page_count(button), 0);
}

TEST_F(AlbarraControlsTest, TemplateChoosesTheFirstPage) {
    struct Case {
        int current_page;
        int expected;
    };
    for (const Case k : {Case{2, 2}, Case{1, 1}, Case{5, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(k.current_page);
        ui::WindowTemplate tmpl = album_window();
        tmpl.controls[0].current_page = k.current_page;
        g_seen.clear();
        const ui::WindowId w = load(tmpl);
        EXPECT_EQ(ui::tab_control_current_page(c(w, "选择夹1")), k.expected);
        EXPECT_EQ(t::control_state(c(w, "编辑框2")).shown, k.expected == 2);
        EXPECT_TRUE(g_seen.empty());  // building raises no page change
        ui::close_window(w);
    }
}

TEST_F(AlbarraControlsTest, RadioButtonsOfAGroupExcludeEachOther) {
    const ui::WindowId w = load();
    ASSERT_TRUE(t::select_tab_page(c(w, "选择夹1"), 1));
    const auto r1 = c(w, "单选框1"), r2 = c(w, "单选框2"), r3 = c(w, "单选框3"),
               r4 = c(w, "单选框4");
    EXPECT_EQ(t::control_state(r1).group, (std::vector<std::string>{"单选框1", "单选框2"}));
    EXPECT_EQ(t::control_state(r3).group, (std::vector<std::string>{"单选框3"}));
    EXPECT_EQ(t::control_state(r4).group, (std::vector<std::string>{"单选框4"}));

    enum class Act { user_click, set_true, set_false };
    struct Step {
        const char* why;
        Act act;
        ui::ControlRef target;
        bool r1, r2;
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {"user checks 1", Act::user_click, r1, true, false, {"click:radio1"}},
        {"user checks 2: 1 is cleared", Act::user_click, r2, false, true, {"click:radio2"}},
        {"user clicks the checked one", Act::user_click, r2, false, true, {"click:radio2"}},
        {"program checks 1", Act::set_true, r1, true, false, {}},
        {"program clears 1: none checked", Act::set_false, r1, false, false, {}},
        {"program clears an unchecked one", Act::set_false, r2, false, false, {}},
        {"program checks 2", Act::set_true, r2, false, true, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        g_seen.clear();
        switch (s.act) {
            case Act::user_click:
                EXPECT_TRUE(t::click(s.target));
                break;
            case Act::set_true:
                ui::set_radio_button_checked(s.target, true);
                break;
            case Act::set_false:
                ui::set_radio_button_checked(s.target, false);
                break;
        }
        EXPECT_EQ(ui::radio_button_checked(r1), s.r1);
        EXPECT_EQ(ui::radio_button_checked(r2), s.r2);
        EXPECT_EQ(t::control_state(r1).checked, s.r1);
        EXPECT_EQ(g_seen, s.events);
        // Other groups are left alone.
        EXPECT_TRUE(ui::radio_button_checked(r3));
        EXPECT_TRUE(ui::radio_button_checked(r4));
    }
    // After a program clear the group is still exclusive.
    ui::set_radio_button_checked(r2, false);
    EXPECT_TRUE(t::click(r1));
    EXPECT_TRUE(t::click(r2));
    EXPECT_FALSE(ui::radio_button_checked(r1));

    ui::set_control_disabled(r1, true);
    g_seen.clear();
    EXPECT_FALSE(t::click(r1));
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(ui::radio_button_checked(r2));
    // Radio and check box commands keep to their own kind.
    EXPECT_FALSE(ui::check_box_checked(r2));
    ui::set_radio_button_checked(c(w, "选择框1"), true);
    EXPECT_FALSE(ui::check_box_checked(c(w, "选择框1")));
}

TEST_F(AlbarraControlsTest, MenuMarksAndEnabledStateAtRunTime) {
    const ui::WindowId w = load();
    // What a quality handler does: clear all four, then mark its own.
    const auto choose = [w](const char* mine) {
        for (const char* q : kQualities) ui::set_menu_item_checked(w, q, false);
        ui::set_menu_item_checked(w, mine, true);
    };
    for (const char* q : kQualities) EXPECT_FALSE(ui::menu_item_checked(w, q));
    for (const char* mine : {"高清", "缩略", "超清"}) {
        SCOPED_TRACE(mine);
        choose(mine);
        const auto bar = t::menu_bar(w);
        ASSERT_EQ(bar.size(), 1u);
        EXPECT_FALSE(bar[0].visible);
        ASSERT_EQ(bar[0].items.size(), 2u);
        const auto& qualities = bar[0].items[1].items;
        ASSERT_EQ(qualities.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(kQualities[i]);
            const bool expected = std::string(kQualities[i]) == mine;
            EXPECT_EQ(qualities[i].checked, expected);
            EXPECT_EQ(ui::menu_item_checked(w, kQualities[i]), expected);
        }
    }
    // Choosing the checked item leaves the mark to the program.
    g_seen.clear();
    EXPECT_TRUE(t::select_menu_item(w, "超清"));
    EXPECT_TRUE(ui::menu_item_checked(w, "超清"));
    EXPECT_TRUE(t::select_menu_item(w, "标清"));
    EXPECT_FALSE(ui::menu_item_checked(w, "标清"));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"menu:超清", "menu:标清"}));

    struct Case {
        const char* disabled;  // "" = none
        const char* item;
        bool accepted;
    };
    const Case cases[] = {
        {"", "下载相册", true},
        {"下载相册", "下载相册", false},
        {"下载类型", "缩略", false},  // its sub-menu is greyed
        {"下载类型", "下载相册", true},
        {"album_menu", "下载相册", true},  // a pop-up-only menu is not on the bar to grey
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.disabled) + " / " + k.item);
        if (*k.disabled) {
            ui::set_menu_item_enabled(w, k.disabled, false);
            EXPECT_FALSE(ui::menu_item_enabled(w, k.disabled));
        }
        g_seen.clear();
        EXPECT_EQ(t::select_menu_item(w, k.item), k.accepted);
        EXPECT_EQ(g_seen.size(), k.accepted ? 1u : 0u);
        if (*k.disabled) ui::set_menu_item_enabled(w, k.disabled, true);
        EXPECT_TRUE(ui::menu_item_enabled(w, k.item));
    }
    // Unknown names change nothing and read false.
    ui::set_menu_item_checked(w, "没有", true);
    EXPECT_FALSE(ui::menu_item_checked(w, "没有"));
    EXPECT_FALSE(ui::menu_item_enabled(w, "没有"));
}

TEST_F(AlbarraControlsTest, LeftButtonDownReachesTheBoundHandler) {
    const ui::WindowId w = load();
    const auto log = c(w, "编辑框2");
    struct Step {
        const char* why;
        int page;  // made current first
        bool disabled;
        const char* target;
        bool accepted;
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {"on a page not shown", 0, false, "编辑框2", false, {}},
        {"multi-line box on its page", 2, false, "编辑框2", true, {"press:log"}},
        {"disabled", 2, true, "编辑框2", false, {}},
        {"one-line box", 2, false, "编辑框3", true, {"press:line"}},
        {"nothing bound", 2, false, "图片框2", true, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        ui::set_tab_control_current_page(c(w, "选择夹1"), s.page);
        ui::set_control_disabled(log, s.disabled);
        g_seen.clear();
        EXPECT_EQ(t::press_left_button(c(w, s.target)), s.accepted);
        EXPECT_EQ(g_seen, s.events);
    }
    // The box still handles the press itself: the text stays as it was.
    EXPECT_EQ(ui::control_text(log), g("What's new:2018.03.16\r\n1.新增下载切换下载图片质量；"));
}

TEST_F(AlbarraControlsTest, PictureBoxOnAPageShowsAndClears) {
    const ui::WindowId w = load();
    const auto picture = c(w, "图片框1");
    EXPECT_TRUE(ui::picture_box_set_picture(picture, tiny_png()));
    EXPECT_TRUE(t::control_state(picture).has_picture);
    // An empty or broken answer clears the QR code instead of leaving the old one.
    for (const std::string_view bytes : {std::string_view(), std::string_view("<html>")}) {
        SCOPED_TRACE(std::string(bytes));
        ASSERT_TRUE(ui::picture_box_set_picture(picture, tiny_png()));
        EXPECT_FALSE(ui::picture_box_set_picture(picture, bytes));
        EXPECT_FALSE(t::control_state(picture).has_picture);
    }
}

TEST_F(AlbarraControlsTest, UnsoundPlacesOnTabsAreNotBuilt) {
    const auto tab = [] {
        auto c = make_control(ControlKind::tab_control, "选择夹1", "", 0, 0, 200, 200);
        c.pages = {"一", "二"};
        return c;
    };
    struct Case {
        const char* why;
        std::vector<ui::ControlTemplate> controls;
    };
    const Case cases[] = {
        {"page past the last",
         {tab(), on_page(make_control(ControlKind::label, "标签1", "选择夹1", 0, 0, 9, 9), 2)}},
        {"negative page",
         {tab(), on_page(make_control(ControlKind::label, "标签1", "选择夹1", 0, 0, 9, 9), -1)}},
        {"status bar as a parent",
         {make_control(ControlKind::status_bar, "状态条1", "", 0, 0, 9, 9),
          make_control(ControlKind::label, "标签1", "状态条1", 0, 0, 9, 9)}},
        {"radio button as a parent",
         {make_control(ControlKind::radio_button, "单选框1", "", 0, 0, 9, 9),
          make_control(ControlKind::label, "标签1", "单选框1", 0, 0, 9, 9)}},
    };
    const int open_before = t::open_window_count();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        ui::WindowTemplate w;
        w.name = "Broken";
        w.controls = k.controls;
        EXPECT_EQ(ui::load_window(w), 0);
    }
    EXPECT_EQ(t::open_window_count(), open_before);

    // A group box on a page carries its children there.
    ui::WindowTemplate nested;
    nested.name = "Nested";
    nested.width = 300;
    nested.height = 300;
    nested.controls = {
        tab(),
        on_page(make_control(ControlKind::group_box, "分组框1", "选择夹1", 5, 30, 150, 100), 1),
        make_control(ControlKind::button, "按钮1", "分组框1", 10, 20, 60, 24, "按")};
    const ui::WindowId w = load(nested);
    const auto inner = t::control_state(c(w, "按钮1"));
    EXPECT_EQ(inner.page, 1);
    EXPECT_EQ(inner.geometry, (Geometry{10, 20, 60, 24}));
    EXPECT_FALSE(inner.shown);
    ui::set_tab_control_current_page(c(w, "选择夹1"), 1);
    EXPECT_TRUE(t::control_state(c(w, "按钮1")).shown);
}

// Waits handling events until `done`; fails the test (instead of hanging) after a minute.
void pump_until(const std::atomic<bool>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done) {
        ui::wait_pumping(2);
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "worker did not finish";
            std::abort();
        }
    }
}

TEST_F(AlbarraControlsTest, WorkerGreysTheBusyControlsAndWritesStatusListPictureAndMenu) {
    const ui::WindowId w = load();
    ASSERT_TRUE(t::select_tab_page(c(w, "选择夹1"), 1));
    const char* const busy[] = {"超级列表框1", "标签1", "选择框1", "单选框1", "按钮1", "编辑框1"};
    std::atomic<bool> greyed{false}, release{false}, done{false};
    std::string read_address;
    int read_page = -2, read_parts = -2;
    bool read_radio = true;
    std::thread worker([&] {
        for (const char* name : busy) ui::set_control_disabled(ui::control(w, name), true);
        const auto status = ui::control(w, "状态条1");
        ui::status_bar_set_text(status, 0, g("状态:正在分析相册数据"));
        ui::redraw_now(status);
        read_address = ui::control_text(ui::control(w, "编辑框1"));
        read_page = ui::tab_control_current_page(ui::control(w, "选择夹1"));
        read_parts = ui::status_bar_part_count(status);
        read_radio = ui::radio_button_checked(ui::control(w, "单选框1"));
        greyed = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto list = ui::control(w, "超级列表框1");
        ui::list_view_delete_all_rows(list);
        for (int i = 1; i <= 4; ++i) {
            const int row = ui::list_view_insert_row(list);
            ui::list_view_set_cell(list, row, 0, std::to_string(i));
        }
        ui::list_view_set_cell(list, 3, 1, g("我赞过的"));
        ui::picture_box_set_picture(ui::control(w, "图片框1"), tiny_png());
        ui::set_radio_button_checked(ui::control(w, "单选框2"), true);
        ui::set_menu_item_checked(w, "高清", true);
        ui::set_tab_control_current_page(ui::control(w, "选择夹1"), 1);
        ui::status_bar_set_text(status, 0, g("状态:已成功获取用户相册数据"));
        for (const char* name : busy) ui::set_control_disabled(ui::control(w, name), false);
        done = true;
    });
    pump_until(greyed);
    // While greyed out the user can neither analyse nor open the list's menu.
    for (const char* name : busy) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ui::control_disabled(c(w, name)));
    }
    g_seen.clear();
    EXPECT_FALSE(t::click(c(w, "按钮1")));
    EXPECT_FALSE(t::right_click(c(w, "超级列表框1")));
    EXPECT_FALSE(t::click(c(w, "单选框1")));
    EXPECT_TRUE(t::click(c(w, "单选框2")));  // not a busy control
    EXPECT_EQ(g_seen, (std::vector<std::string>{"click:radio2"}));
    EXPECT_EQ(ui::status_bar_text(c(w, "状态条1"), 0), g("状态:正在分析相册数据"));
    release = true;
    pump_until(done);
    worker.join();

    EXPECT_EQ(read_address, "https://weibo.example/u/1000000001");
    EXPECT_EQ(read_page, 1);
    EXPECT_EQ(read_parts, 1);
    EXPECT_FALSE(read_radio);
    for (const char* name : busy) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ui::control_disabled(c(w, name)));
    }
    const auto list = c(w, "超级列表框1");
    ASSERT_EQ(ui::list_view_row_count(list), 4);
    EXPECT_EQ(ui::list_view_cell(list, 3, 0), "4");
    EXPECT_EQ(ui::list_view_cell(list, 3, 1), g("我赞过的"));
    EXPECT_TRUE(t::control_state(c(w, "图片框1")).has_picture);
    EXPECT_TRUE(ui::radio_button_checked(c(w, "单选框2")));
    EXPECT_TRUE(ui::menu_item_checked(w, "高清"));
    EXPECT_EQ(ui::status_bar_text(c(w, "状态条1"), 0), g("状态:已成功获取用户相册数据"));
    g_seen.clear();
    EXPECT_TRUE(t::click(c(w, "按钮1")));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"click:analyse"}));
}

TEST_F(AlbarraControlsTest, ClosingReleasesAWorkerThatWritesProgress) {
    const ui::WindowId w = load();
    const auto status = c(w, "状态条1");
    std::atomic<int> writes{0};
    std::atomic<bool> done{false}, neutral_after{false};
    std::thread worker([&] {
        // Like the download master's progress loop: text, then an immediate repaint.
        while (ui::status_bar_set_text(
            status, 0, g("状态:正在下载,已下载 ") + std::to_string(writes) + g("张"))) {
            ui::redraw_now(status);
            ui::set_menu_item_checked(w, "缩略", writes % 2 == 0);
            ++writes;
        }
        neutral_after = ui::status_bar_text(status, 0).empty() &&
                        ui::status_bar_part_count(status) == 0 &&
                        ui::tab_control_current_page(ui::control(w, "选择夹1")) == -1 &&
                        !ui::radio_button_checked(ui::control(w, "单选框3")) &&
                        !ui::menu_item_enabled(w, "下载相册");
        done = true;
    });
    while (writes < 20) ui::wait_pumping(1);
    EXPECT_NE(ui::status_bar_text(status, 0).find(g("状态:正在下载,已下载 ")), std::string::npos);
    ui::close_window(w);
    // Not pumping from here: a call still waiting for the GUI thread would hang the worker.
    for (int i = 0; i < 60000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done) {
        ADD_FAILURE() << "worker still waiting after its window closed";
        std::abort();
    }
    worker.join();
    EXPECT_TRUE(neutral_after);
}

}  // namespace
}  // namespace rt_test
