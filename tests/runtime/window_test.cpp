// Windows built from templates and read back; events, user actions, dialogs, clipboard,
// modality and closing, all on the GUI thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runtime/runtime_fixture.h"

namespace rt_test {
namespace {

using ui::Align;
using ui::ControlKind;
using ui::Event;
using ui::testing::Geometry;
namespace t = ui::testing;

// What the handlers saw, in order (GUI thread).
std::vector<std::string> g_events;

// Makes a handler that appends its label to g_events, followed by the row when the event has one:
// "dbl:list" on row 1 is logged as "dbl:list:1", and with row -1 as plain "dbl:list". The label is
// copied into the handler, which outlives this call.
ui::Handler record(std::string what) {
    return [what](const ui::EventArgs& a) {
        g_events.push_back(what + (a.row >= 0 ? ":" + std::to_string(a.row) : std::string()));
    };
}

// A menu item that logs "menu:" and its text when chosen. The text is logged as written in the
// template, in UTF-8, so tests compare it without g().
ui::MenuTemplate item(std::string text, bool visible = true) {
    ui::MenuTemplate m;
    m.text = text;
    m.visible = visible;
    m.on_selected = record("menu:" + text);
    return m;
}

// The window most tests here load, with a control of each kind they need. A group box has to come
// before the controls that name it as parent, or the template is refused, and a child's position
// is relative to that parent. Handlers log to g_events, so a changed label, name or size has to be
// changed in the tests' tables too.
ui::WindowTemplate sample_window() {
    ui::WindowTemplate w;
    w.name = "Sample";
    w.title = "样例/窗口";
    w.x = 50;
    w.y = 50;
    w.width = 729;
    w.height = 478;
    auto& cs = w.controls;
    cs.push_back(make_control(ControlKind::group_box, "分组框1", "", 3, 4, 373, 88, "查询条件"));
    cs.push_back(make_control(ControlKind::label, "标签1", "分组框1", 16, 20, 149, 24,
                              "用户UID/作品ID/链接："));
    {
        auto c = make_control(ControlKind::edit_box, "编辑框_id_uid", "分组框1", 184, 20, 173, 24,
                              "douyin");
        c.align = Align::center;
        c.events.push_back({Event::double_clicked, record("dbl:input")});
        cs.push_back(std::move(c));
    }
    {
        auto c =
            make_control(ControlKind::check_box, "选择框1", "分组框1", 321, 20, 56, 24, "长视频");
        // Hidden and disabled at once; its handler is bound all the same, so a click that slipped
        // through would show up in the log.
        c.visible = false;
        c.enabled = false;
        c.events.push_back({Event::clicked, record("click:hidden_check")});
        cs.push_back(std::move(c));
    }
    {
        auto c = make_control(ControlKind::combo_box, "组合框_类型", "分组框1", 102, 56, 85, 20);
        c.items = {"作品", "喜欢"};
        // The first item is chosen from the start, which makes its text the text of the combo box.
        c.current_item = 0;
        cs.push_back(std::move(c));
    }
    {
        auto c = make_control(ControlKind::button, "按钮1", "分组框1", 204, 49, 72, 32, "查询");
        c.font = "隶书";
        c.events.push_back({Event::clicked, record("click:query")});
        cs.push_back(std::move(c));
    }
    {
        auto c = make_control(ControlKind::button, "按钮2", "分组框1", 284, 49, 72, 32, "停止");
        c.font = "隶书";
        c.enabled = false;
        c.events.push_back({Event::clicked, record("click:stop")});
        cs.push_back(std::move(c));
    }
    cs.push_back(
        make_control(ControlKind::group_box, "分组框4", "", 384, 4, 336, 88, "运行日志："));
    {
        auto c = make_control(ControlKind::edit_box, "编辑框1", "分组框4", 7, 19, 321, 64);
        c.multi_line = c.h_scroll = c.v_scroll = true;
        cs.push_back(std::move(c));
    }
    {
        // The interval is left unset and reads back as 0, so the timer stands still and puts no
        // ticks into the log until a test starts it.
        auto c = make_control(ControlKind::timer, "时钟1", "分组框4", 0, 0, 0, 0);
        c.events.push_back({Event::timer_tick, record("tick")});
        cs.push_back(std::move(c));
    }
    cs.push_back(make_control(ControlKind::common_dialog, "通用对话框1", "分组框4", 0, 0, 0, 0));
    cs.push_back(make_control(ControlKind::group_box, "分组框2", "", 2, 96, 718, 336, "查询结果"));
    {
        auto c = make_control(ControlKind::list_view, "超级列表框1", "分组框2", 8, 16, 702, 312);
        // The third column has width 0, which the list reports as hidden; it still counts as a
        // column and keeps its cell texts.
        c.columns = {{"序号", 50, Align::left},
                     {"作品ID", 130, Align::center},
                     {"动图", 0, Align::left},
                     {"下载状态", 60, Align::right}};
        c.row_check_boxes = true;
        c.events.push_back({Event::double_clicked, record("dbl:list")});
        c.events.push_back({Event::right_clicked, record("right:list")});
        cs.push_back(std::move(c));
    }
    {
        auto c = make_control(ControlKind::picture_box, "图片框1", "", 600, 436, 40, 20);
        c.picture = tiny_png();
        cs.push_back(std::move(c));
    }
    {
        auto c = make_control(ControlKind::check_box, "选择框2", "", 650, 436, 60, 20, "勾选");
        c.events.push_back({Event::clicked, record("click:check")});
        cs.push_back(std::move(c));
    }
    {
        auto c = make_control(ControlKind::browser, "Web浏览器1", "", 730, 8, 232, 400,
                              "Mozilla/5.0 (test)");
        c.visible = false;
        // Logs the address and data of the event instead of a row, so that a test can see both
        // arrive unchanged.
        c.events.push_back({Event::browser_load_ended, [](const ui::EventArgs& a) {
                                g_events.push_back("load:" + a.url + ":" + a.data);
                            }});
        cs.push_back(std::move(c));
    }
    {
        // Copied from item() and then ticked, so it logs like the others. The first menu holds a
        // plain, a ticked and a hidden item.
        ui::MenuTemplate checked = item("勾选项");
        checked.checked = true;
        ui::MenuTemplate file;
        file.text = "文件";
        file.items = {item("打开"), checked, item("隐藏项", false)};
        ui::MenuTemplate popup;
        popup.name = "popup";
        popup.text = "弹出";
        // Keeps the menu off the bar; it can still be popped up by name and its item can still be
        // chosen.
        popup.visible = false;
        popup.items = {item("复制")};
        w.menus = {file, popup};
    }
    // Runs inside load_window, before the window is shown. Besides logging whether the window is
    // visible yet, it sets the focus and selects the whole input text, a length of -1 meaning
    // everything.
    w.events.push_back({Event::created, [](const ui::EventArgs& a) {
                            // Before the window is shown, its controls already exist.
                            g_events.push_back(ui::control_visible(ui::window_ref(a.source.window))
                                                   ? "created:shown"
                                                   : "created:hidden");
                            const auto input = ui::control(a.source.window, "编辑框_id_uid");
                            ui::set_focus(input);
                            ui::set_edit_box_selection_length(input, -1);
                        }});
    w.events.push_back({Event::closing, record("closing")});
    return w;
}

// Adds an empty event log and short helpers to the shared fixture. The log is a global, so without
// the clearing a test would start with the entries of the one before.
class WindowTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_events.clear();
    }
    // Loads the sample window. An id of 0 means the template was refused; the expectation reports
    // that but lets the test go on. The load itself logs "created:hidden", so tests that compare
    // the log exactly clear it first or expect that entry.
    ui::WindowId load() {
        const ui::WindowId id = ui::load_window(sample_window());
        EXPECT_NE(id, 0);
        return id;
    }
    ui::ControlRef c(ui::WindowId w, const char* name) { return ui::control(w, name); }
};

TEST_F(WindowTest, ControlsHaveTheTemplateGeometryTextsAndState) {
    const ui::WindowId w = load();
    // The window itself can be read like a control, through the reference window_ref gives.
    const auto win = t::control_state(ui::window_ref(w));
    EXPECT_EQ(win.geometry, (Geometry{50, 50, 729, 478}));
    EXPECT_EQ(win.text, g("样例/窗口"));
    EXPECT_TRUE(win.visible);

    struct Case {
        const char* name;
        Geometry geometry;
        const char* text;  // UTF-8
        bool visible, enabled;
    };
    // Repeats the values of sample_window(). The combo box has the text of its chosen item, and
    // the browser reads back the string it was built with.
    const Case cases[] = {
        {"分组框1", {3, 4, 373, 88}, "查询条件", true, true},
        {"标签1", {16, 20, 149, 24}, "用户UID/作品ID/链接：", true, true},
        {"编辑框_id_uid", {184, 20, 173, 24}, "douyin", true, true},
        {"选择框1", {321, 20, 56, 24}, "长视频", false, false},
        {"组合框_类型", {102, 56, 85, 20}, "作品", true, true},
        {"按钮1", {204, 49, 72, 32}, "查询", true, true},
        {"按钮2", {284, 49, 72, 32}, "停止", true, false},
        {"编辑框1", {7, 19, 321, 64}, "", true, true},
        {"超级列表框1", {8, 16, 702, 312}, "", true, true},
        {"图片框1", {600, 436, 40, 20}, "", true, true},
        {"Web浏览器1", {730, 8, 232, 400}, "Mozilla/5.0 (test)", false, true},
    };
    for (const Case& k : cases) {
        // Names the control in a failure message, as the expectations below are shared by all the
        // cases.
        SCOPED_TRACE(k.name);
        const auto ref = c(w, k.name);
        const auto s = t::control_state(ref);
        EXPECT_TRUE(s.exists);
        EXPECT_EQ(s.geometry, k.geometry);
        EXPECT_EQ(s.text, g(k.text));
        // Text, visibility and enabled state are each read twice, through the testing hook and
        // through the program's own command, so the two views have to agree.
        EXPECT_EQ(ui::control_text(ref), g(k.text));
        EXPECT_EQ(s.visible, k.visible);
        EXPECT_EQ(ui::control_visible(ref), k.visible);
        EXPECT_EQ(s.enabled, k.enabled);
        EXPECT_EQ(ui::control_disabled(ref), !k.enabled);
    }

    const auto input = t::control_state(c(w, "编辑框_id_uid"));
    EXPECT_EQ(input.align, Align::center);
    EXPECT_FALSE(input.multi_line);
    const auto log = t::control_state(c(w, "编辑框1"));
    EXPECT_TRUE(log.multi_line && log.h_scroll && log.v_scroll);
    EXPECT_FALSE(log.read_only);
    EXPECT_EQ(t::control_state(c(w, "组合框_类型")).items,
              (std::vector<std::string>{g("作品"), g("喜欢")}));
    EXPECT_EQ(ui::combo_box_current_index(c(w, "组合框_类型")), 0);
    EXPECT_TRUE(t::control_state(c(w, "图片框1")).has_picture);
    // A template without an interval gives 0, a stopped timer.
    EXPECT_EQ(ui::timer_interval(c(w, "时钟1")), 0);
    // Windows are found by the template's name, not by their title.
    EXPECT_EQ(ui::find_window("Sample"), w);
    EXPECT_TRUE(ui::window_exists(w));
}

TEST_F(WindowTest, ButtonFontFallsBackToACjkFace) {
    const ui::WindowId w = load();
    const auto button = t::control_state(c(w, "按钮1"));
    // The family asked for is kept as the template wrote it, while resolved_font tells which face
    // is really used. The test therefore needs a font with "CJK" in its name on the machine.
    EXPECT_EQ(button.font_family, "隶书");
    // No such face on this system: a CJK face takes its place, not a Latin-only default.
    EXPECT_NE(button.resolved_font.find("CJK"), std::string::npos) << button.resolved_font;
    // A control without a font in its template reports an empty family rather than the name of a
    // default.
    EXPECT_EQ(t::control_state(c(w, "标签1")).font_family, "");
}

TEST_F(WindowTest, ListViewColumnsAndMenusAreBuilt) {
    const ui::WindowId w = load();
    const auto list = c(w, "超级列表框1");
    const std::vector<t::ColumnState> columns = t::list_view_columns(list);
    struct Col {
        const char* title;
        int width;
        Align align;
        bool hidden;
    };
    const Col expected[] = {{"序号", 50, Align::left, false},
                            {"作品ID", 130, Align::center, false},
                            {"动图", 0, Align::left, true},
                            {"下载状态", 60, Align::right, false}};
    // Stops the test on a wrong count, because the loop below uses the same index for both arrays.
    ASSERT_EQ(columns.size(), std::size(expected));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i].title, g(expected[i].title));
        EXPECT_EQ(columns[i].width, expected[i].width);
        EXPECT_EQ(columns[i].align, expected[i].align);
        // Hidden follows from the width: the column of width 0 is the one expected to be hidden.
        EXPECT_EQ(columns[i].hidden, expected[i].hidden);
        EXPECT_EQ(ui::list_view_column_title(list, int(i)), g(expected[i].title));
    }
    EXPECT_EQ(ui::list_view_column_count(list), 4);
    EXPECT_TRUE(t::list_view_has_check_boxes(list));

    // Reports each menu of the window, the one kept off the bar as well, hence two entries.
    const std::vector<t::MenuState> bar = t::menu_bar(w);
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0].text, g("文件"));
    // Names are compared as UTF-8, unlike texts, which come back as GBK and need g().
    EXPECT_EQ(bar[0].name, "文件");  // no name: the text names it
    EXPECT_TRUE(bar[0].visible);
    // The hidden item is still listed, with its visible flag off, so indexes match the template.
    ASSERT_EQ(bar[0].items.size(), 3u);
    EXPECT_TRUE(bar[0].items[0].visible && bar[0].items[0].enabled);
    EXPECT_FALSE(bar[0].items[0].checked);
    EXPECT_TRUE(bar[0].items[1].checked);
    EXPECT_FALSE(bar[0].items[2].visible);
    EXPECT_EQ(bar[1].name, "popup");
    EXPECT_FALSE(bar[1].visible);
    ASSERT_EQ(bar[1].items.size(), 1u);
}

TEST_F(WindowTest, CreatedRunsBeforeShownAndCanFocusAndSelect) {
    // Has to be set before the load, since the window is shown while load_window runs.
    t::set_window_shown_observer([](ui::WindowId) { g_events.push_back("shown"); });
    const ui::WindowId w = load();
    EXPECT_EQ(g_events, (std::vector<std::string>{"created:hidden", "shown"}));
    const auto input = c(w, "编辑框_id_uid");
    EXPECT_TRUE(t::control_state(input).focused);
    EXPECT_EQ(ui::edit_box_selection_start(input), 0);
    // The created handler selected all of "douyin", which is 6 bytes.
    EXPECT_EQ(ui::edit_box_selection_length(input), 6);
}

// Plays user input against controls in different states. The return value says whether the control
// took the input, and the log says which handler ran.
TEST_F(WindowTest, UserActionsObeyTheControlState) {
    const ui::WindowId w = load();
    const auto list = c(w, "超级列表框1");
    // Gives the list rows 0 to 2, so that 1 and 2 in the table are real rows and 7 lies below the
    // last.
    for (int i = 0; i < 3; ++i) ui::list_view_insert_row(list);

    enum class Act { click, double_click, right_click };
    struct Case {
        const char* name;
        Act act;
        int row;
        bool accepted;
        const char* event;  // "" = none
    };
    // A right click below the rows is still accepted, but its event carries no row, so the entry
    // is "right:list" without a number.
    const Case cases[] = {
        {"按钮1", Act::click, -1, true, "click:query"},
        {"按钮2", Act::click, -1, false, ""},    // disabled
        {"选择框1", Act::click, -1, false, ""},  // hidden and disabled
        {"标签1", Act::click, -1, false, ""},    // not clickable
        {"选择框2", Act::click, -1, true, "click:check"},
        {"编辑框_id_uid", Act::double_click, -1, true, "dbl:input"},
        {"超级列表框1", Act::double_click, 1, true, "dbl:list:1"},
        {"超级列表框1", Act::right_click, 2, true, "right:list:2"},
        {"超级列表框1", Act::right_click, 7, true, "right:list"},  // below the rows
        {"编辑框_id_uid", Act::right_click, -1, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " row " + std::to_string(k.row));
        // Drops what the load or the previous case logged, so the comparison sees this case alone.
        g_events.clear();
        const auto ref = c(w, k.name);
        bool accepted = false;
        switch (k.act) {
            case Act::click:
                accepted = t::click(ref);
                break;
            case Act::double_click:
                accepted = t::double_click(ref, k.row);
                break;
            case Act::right_click:
                accepted = t::right_click(ref, k.row);
                break;
        }
        EXPECT_EQ(accepted, k.accepted);
        // A case without an event expects an empty log, not a log holding one empty string.
        EXPECT_EQ(g_events, std::string(k.event).empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{k.event});
        if (accepted && ref == list) {
            // The click also moves the current row: row 1 becomes current, while row 7 doesn't
            // exist and leaves no current row, which reads as -1.
            EXPECT_EQ(ui::list_view_current_row(list), k.row < 3 ? k.row : -1);
        }
    }
    // The user's click toggles the check box; the program's write raises nothing.
    EXPECT_TRUE(ui::check_box_checked(c(w, "选择框2")));
    g_events.clear();
    ui::set_check_box_checked(c(w, "选择框2"), false);
    EXPECT_FALSE(ui::check_box_checked(c(w, "选择框2")));
    EXPECT_TRUE(g_events.empty());
    // Re-enabled, the stop button takes clicks.
    ui::set_control_disabled(c(w, "按钮2"), false);
    // The same click was refused in the table above, so the refusal came from the disabled state.
    EXPECT_TRUE(t::click(c(w, "按钮2")));
}

// Items are chosen by their text. A refused choice must run no handler, and an accepted one must
// run exactly its own.
TEST_F(WindowTest, MenuItemsRunTheirHandlers) {
    const ui::WindowId w = load();
    struct Case {
        const char* item;
        bool accepted;
    };
    const Case cases[] = {
        {"打开", true},    {"复制", true},  // item of a menu that is off the bar
        {"隐藏项", false},                  // hidden item
        {"文件", false},                    // a menu, not an item
        {"没有", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.item);
        g_events.clear();
        EXPECT_EQ(t::select_menu_item(w, k.item), k.accepted);
        EXPECT_EQ(g_events.size(), k.accepted ? 1u : 0u);
        if (k.accepted) {
            EXPECT_EQ(g_events[0], std::string("menu:") + k.item);
        }
    }
    // Choosing a checked item leaves the mark to the program.
    EXPECT_TRUE(t::select_menu_item(w, "勾选项"));
    // Still ticked after being chosen, so the runtime doesn't toggle the mark by itself.
    EXPECT_TRUE(t::menu_bar(w)[0].items[1].checked);
}

TEST_F(WindowTest, PopupMenuGoesToTheObserver) {
    const ui::WindowId w = load();
    std::vector<std::string> popped;
    // The observer receives the name a menu goes by: the given name for the popup, the text for a
    // menu without a name.
    t::set_popup_menu_observer([&](ui::WindowId id, const std::string& name) {
        EXPECT_EQ(id, w);
        popped.push_back(name);
    });
    ui::popup_menu(w, "popup");
    ui::popup_menu(w, "文件");
    ui::popup_menu(w, "nothing");  // unknown menu: nothing happens
    // Two entries for three calls, since the unknown name doesn't reach the observer.
    EXPECT_EQ(popped, (std::vector<std::string>{"popup", "文件"}));
}

TEST_F(WindowTest, EditBoxesReadCrLfAndCountGbkBytes) {
    const ui::WindowId w = load();
    const auto log = c(w, "编辑框1");
    struct Case {
        const char* written;
        const char* read;
    };
    // A lone line feed or carriage return is read back as a full CR LF pair, while a pair already
    // there isn't doubled: "a\nb\rc" becomes "a\r\nb\r\nc".
    const Case cases[] = {
        {"a\r\nb", "a\r\nb"}, {"a\nb\rc", "a\r\nb\r\nc"}, {"中文\r\n", "中文\r\n"}, {"", ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.written);
        ui::set_control_text(log, g(k.written));
        EXPECT_EQ(ui::control_text(log), g(k.read));
    }
    ui::set_control_text(log, "");
    // The appended text is added as it comes, without a break of its own; the line breaks come
    // from the two strings.
    ui::edit_append_text(log, g("【12:00:00】启动成功\r\n"));
    ui::edit_append_text(log, g("第二行\n"));
    EXPECT_EQ(ui::control_text(log), g("【12:00:00】启动成功\r\n第二行\r\n"));
    ui::set_edit_box_selection_length(log, -1);
    EXPECT_EQ(ui::edit_box_selection_start(log), 0);
    // Lengths count GBK bytes, with two for each line break: 20 for the first line, 2 for its
    // break, 6 for the second line and 2 for its break make 30.
    EXPECT_EQ(ui::edit_box_selection_length(log),
              int(g("【12:00:00】启动成功\r\n第二行\r\n").size()));

    const auto input = c(w, "编辑框_id_uid");
    ui::set_control_text(input, g("ab中文"));
    ui::set_edit_box_selection_length(input, -1);
    // Two letters of one byte and two characters of two bytes make 6.
    EXPECT_EQ(ui::edit_box_selection_length(input), 6);
    ui::set_edit_box_selection_length(input, 4);  // "ab中"
    EXPECT_EQ(ui::edit_box_selection_start(input), 0);
    EXPECT_EQ(ui::edit_box_selection_length(input), 4);
    // Appending drops the selection and puts the caret behind the new text, at 6 + 1 = 7.
    ui::edit_append_text(input, "!");
    EXPECT_EQ(ui::control_text(input), g("ab中文!"));
    EXPECT_EQ(ui::edit_box_selection_length(input), 0);
    EXPECT_EQ(ui::edit_box_selection_start(input), 7);
}

// Checks the row and cell commands at and beyond their limits. The numbers build on each other:
// the four inserts below leave rows 0 to 3, which the later checks rely on.
TEST_F(WindowTest, ListViewRowsCellsAndChecks) {
    const ui::WindowId w = load();
    const auto list = c(w, "超级列表框1");
    EXPECT_EQ(ui::list_view_current_row(list), -1);
    EXPECT_EQ(ui::list_view_insert_row(list), 0);
    EXPECT_EQ(ui::list_view_insert_row(list), 1);
    // The answer is the index of the new row, and the rows behind it move down by one.
    EXPECT_EQ(ui::list_view_insert_row(list, 0), 0);   // in front
    EXPECT_EQ(ui::list_view_insert_row(list, 99), 3);  // past the end: appended
    EXPECT_EQ(ui::list_view_row_count(list), 4);
    EXPECT_TRUE(ui::list_view_set_cell(list, 1, 1, g("作品一")));
    // A cell in the column of width 0 keeps its text although it isn't shown.
    EXPECT_TRUE(ui::list_view_set_cell(list, 1, 2, "hidden column"));
    EXPECT_EQ(ui::list_view_cell(list, 1, 1), g("作品一"));
    EXPECT_EQ(ui::list_view_cell(list, 1, 2), "hidden column");

    struct Missing {
        int row, column;
    };
    // There are four rows and four columns, so 4 is the first index past the end and -1 the last
    // one before the start. A write there is refused and a read gives an empty text.
    for (const Missing m : {Missing{4, 0}, Missing{-1, 0}, Missing{0, 4}, Missing{0, -1}}) {
        SCOPED_TRACE(std::to_string(m.row) + "," + std::to_string(m.column));
        EXPECT_FALSE(ui::list_view_set_cell(list, m.row, m.column, "x"));
        EXPECT_EQ(ui::list_view_cell(list, m.row, m.column), "");
    }
    EXPECT_FALSE(ui::list_view_checked(list, 2));
    EXPECT_TRUE(ui::list_view_set_checked(list, 2, true));
    EXPECT_TRUE(ui::list_view_checked(list, 2));
    // The neighbouring row has to stay without a tick.
    EXPECT_FALSE(ui::list_view_checked(list, 1));
    EXPECT_FALSE(ui::list_view_set_checked(list, 9, true));
    ui::list_view_set_current_row(list, 3);
    EXPECT_EQ(ui::list_view_current_row(list), 3);
    ui::list_view_ensure_visible(list, 3);
    ui::list_view_set_current_row(list, -1);
    EXPECT_EQ(ui::list_view_current_row(list), -1);
    // Row 2 is made current first, so that the -1 after the deletion shows a real reset and not a
    // value left from before.
    ui::list_view_set_current_row(list, 2);
    ui::list_view_delete_all_rows(list);
    EXPECT_EQ(ui::list_view_row_count(list), 0);
    EXPECT_EQ(ui::list_view_current_row(list), -1);
    EXPECT_EQ(ui::list_view_column_count(list), 4);  // columns stay
    // List commands on another kind of control give the neutral value.
    EXPECT_EQ(ui::list_view_insert_row(c(w, "标签1")), -1);
    EXPECT_EQ(ui::list_view_row_count(c(w, "标签1")), 0);
}

// Cells 0-3 of every row and its tick.
struct ListRow {
    std::vector<std::string> cells;
    bool checked = false;
    // Lets EXPECT_EQ compare whole vectors of rows, cells and ticks together.
    friend bool operator==(const ListRow&, const ListRow&) = default;
};
// Reads the list back through the program's commands into plain values, so that a test can compare
// the complete content at once. The four columns are fixed, as in the sample window.
std::vector<ListRow> list_rows(ui::ControlRef list) {
    std::vector<ListRow> out;
    for (int r = 0; r < ui::list_view_row_count(list); ++r) {
        ListRow row;
        for (int col = 0; col < 4; ++col) row.cells.push_back(ui::list_view_cell(list, r, col));
        row.checked = ui::list_view_checked(list, r);
        out.push_back(std::move(row));
    }
    return out;
}

// Writes the cells of one row in different orders and sizes, and checks the complete list after
// each case. A write must replace its own cell and leave the other cells, the next row and the
// ticks as they were.
TEST_F(WindowTest, CellWritesKeepTheOtherCellsOfTheRow) {
    const ui::WindowId w = load();
    const auto list = c(w, "超级列表框1");
    const std::string long_text(300, 'L');  // longer than one length byte
    const std::string longer(20000, 'M');   // three length bytes
    struct Write {
        int column;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::vector<std::string> cells;
    };
    // Growing the middle cell goes "1", "a", "s" and then 300 letters over the "a": the cells on
    // both sides have to survive the change of length. The text with the NUL byte is built with an
    // explicit length of 2, because it would otherwise end at the NUL.
    const Case cases[] = {
        {"a far cell first", {{3, "s"}}, {"", "", "", "s"}},
        {"each cell once", {{0, "1"}, {1, "id"}, {2, "x"}, {3, "s"}}, {"1", "id", "x", "s"}},
        {"grow the middle cell",
         {{0, "1"}, {1, "a"}, {3, "s"}, {1, long_text}},
         {"1", long_text, "", "s"}},
        {"shrink a long cell", {{1, longer}, {2, "x"}, {1, "b"}}, {"", "b", "x", ""}},
        {"emptied again", {{0, "1"}, {1, "id"}, {1, ""}, {0, ""}}, {"", "", "", ""}},
        {"GBK and NUL bytes",
         {{1, g("作品") + std::string("\0x", 2)}, {2, long_text}},
         {"", g("作品") + std::string("\0x", 2), long_text, ""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from two fresh rows, so nothing of the former case can make it pass.
        ui::list_view_delete_all_rows(list);
        ui::list_view_insert_row(list);
        ui::list_view_insert_row(list);
        // A filled row right behind the written one shows whether a write runs over into it.
        ui::list_view_set_cell(list, 1, 1, "neighbour");
        for (const Write& wr : k.writes)
            EXPECT_TRUE(ui::list_view_set_cell(list, 0, wr.column, wr.text));
        EXPECT_EQ(list_rows(list),
                  (std::vector<ListRow>{{k.cells, false}, {{"", "neighbour", "", ""}, false}}));
    }
}

// Fills an existing list with one block and compares it with what single writes would give. Rows
// already there must keep their texts, tick and current row.
TEST_F(WindowTest, ListViewAppendsABlockOfRowsInOneStep) {
    const ui::WindowId w = load();
    const auto list = c(w, "超级列表框1");
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter a would count as one.
    const std::string bad =
        "\x81"
        "a\xFF";  // no GBK characters: read back as the list shows them
    ui::list_view_insert_row(list);
    ui::list_view_set_cell(list, 0, 2, bad);
    // Takes the displayed form of the broken bytes from a single cell write; the block further
    // down has to give the same text.
    const std::string bad_shown = ui::list_view_cell(list, 0, 2);
    ui::list_view_delete_all_rows(list);

    for (int r = 0; r < 2; ++r) {
        ui::list_view_insert_row(list);
        ui::list_view_set_cell(list, r, 0, std::to_string(r + 1));
        ui::list_view_set_cell(list, r, 1, "old");
    }
    // Ticked and made current before the append, so that a block which reset either would be
    // noticed.
    ui::list_view_set_checked(list, 1, true);
    ui::list_view_set_current_row(list, 1);

    struct Case {
        const char* name;
        std::vector<std::string> cells;  // empty: a row without cells
        std::vector<std::string> read;   // cells 0-3 read back
    };
    const Case cases[] = {
        {"every column", {"3", "id", "hidden", "s"}, {"3", "id", "hidden", "s"}},
        {"no cells", {}, {"", "", "", ""}},
        {"cells beyond the columns dropped",
         {"5", "x", "", "", "extra", "more"},
         {"5", "x", "", ""}},
        {"GBK and broken bytes", {"6", g("中文"), bad}, {"6", g("中文"), bad_shown, ""}},
    };
    // One block collects the rows of all the cases, while expected starts with the two old rows
    // and grows by what each case should read back.
    ui::ListViewRows rows;
    std::vector<ListRow> expected = {{{"1", "old", "", ""}, false}, {{"2", "old", "", ""}, true}};
    for (const Case& k : cases) {
        rows.add_row();
        for (const std::string& cell : k.cells) rows.add_cell(cell);
        // Rows from a block come without a tick.
        expected.push_back({k.read, false});
    }
    ASSERT_EQ(rows.row_count(), std::size(cases));
    for (std::size_t r = 0; r < std::size(cases); ++r) {
        SCOPED_TRACE(cases[r].name);
        // The block keeps the cells as given: the third case counts 6 here, and the two past the
        // last column are dropped when the list takes the rows over.
        EXPECT_EQ(rows.cell_count(r), cases[r].cells.size());
        for (std::size_t col = 0; col < cases[r].cells.size(); ++col)
            EXPECT_EQ(rows.cell(r, col), cases[r].cells[col]);
        // Reading past the cells of a row gives an empty text.
        EXPECT_EQ(rows.cell(r, 9), "");
    }

    // The answer is the number of rows added, here 4.
    EXPECT_EQ(ui::list_view_append_rows(list, rows), int(std::size(cases)));
    EXPECT_EQ(list_rows(list), expected);
    EXPECT_EQ(ui::list_view_current_row(list), 1) << "the current row stays";
    // New rows take ticks and writes like any other.
    EXPECT_TRUE(ui::list_view_set_checked(list, 5, true));
    EXPECT_TRUE(ui::list_view_set_cell(list, 5, 3, g("成功")));
    EXPECT_EQ(ui::list_view_cell(list, 5, 1), g("中文"));
    EXPECT_EQ(ui::list_view_cell(list, 5, 3), g("成功"));
    EXPECT_TRUE(ui::list_view_checked(list, 5));

    // Nothing to add, or not a list view: nothing changes.
    EXPECT_EQ(ui::list_view_append_rows(list, ui::ListViewRows{}), 0);
    EXPECT_EQ(ui::list_view_append_rows(c(w, "标签1"), rows), 0);
    // 2 old rows and 4 from the block; the two calls before added none.
    EXPECT_EQ(ui::list_view_row_count(list), 6);
    // A cell before any row starts one.
    ui::ListViewRows loose;
    loose.add_cell("7");
    EXPECT_EQ(loose.row_count(), 1u);
    EXPECT_EQ(ui::list_view_append_rows(list, loose), 1);
    // The list had rows 0 to 5, so the new one is row 6.
    EXPECT_EQ(ui::list_view_cell(list, 6, 0), "7");
    rows.clear();
    EXPECT_EQ(rows.row_count(), 0u);
}

// A request to show a row is carried out when events are handled, not at the call. The test
// therefore handles events before each look at the position, except where it deletes the rows
// first.
TEST_F(WindowTest, EnsureVisibleScrollsToTheLastRowAskedForOnceEventsRun) {
    const ui::WindowId w = load();
    const auto list = c(w, "超级列表框1");
    // Appends 300 rows and handles events, so that the list has settled before its visible range
    // is read. Used again after the deletion.
    const auto fill = [&] {
        ui::ListViewRows rows;
        for (int r = 0; r < 300; ++r) {
            rows.add_row();
            rows.add_cell(std::to_string(r + 1));
        }
        ui::list_view_append_rows(list, rows);
        ui::process_pending_events();
    };
    fill();
    EXPECT_EQ(t::control_state(list).first_visible_row, 0);

    // Both requests are made before events are handled, so the later one, row 280, decides.
    ui::list_view_ensure_visible(list, 250);
    ui::list_view_ensure_visible(list, 280);
    ui::process_pending_events();
    t::ControlState s = t::control_state(list);
    EXPECT_GT(s.first_visible_row, 0);
    // Row 280 has to lie between the first and the last visible row; how many rows fit depends on
    // the font and isn't fixed here.
    EXPECT_LE(s.first_visible_row, 280);
    EXPECT_GE(s.last_visible_row, 280);
    EXPECT_LT(s.last_visible_row, 300);

    // Rows out of range change nothing; a row deleted before the events ran is not sought.
    ui::list_view_ensure_visible(list, 0);
    ui::process_pending_events();
    EXPECT_EQ(t::control_state(list).first_visible_row, 0);
    // The values right outside the valid range 0 to 299.
    for (int row : {-1, 300}) {
        ui::list_view_ensure_visible(list, row);
        ui::process_pending_events();
        EXPECT_EQ(t::control_state(list).first_visible_row, 0) << row;
    }
    // The request is still waiting when the rows go. After the refill there is a row 290 again,
    // and the list must stay at the top all the same.
    ui::list_view_ensure_visible(list, 290);
    ui::list_view_delete_all_rows(list);
    // An empty list has no first visible row and reports -1.
    EXPECT_EQ(t::control_state(list).first_visible_row, -1);
    fill();
    EXPECT_EQ(t::control_state(list).first_visible_row, 0);
}

TEST_F(WindowTest, ComboTimerAndPictureCommands) {
    const ui::WindowId w = load();
    const auto combo = c(w, "组合框_类型");
    ui::set_combo_box_current_index(combo, 1);
    EXPECT_EQ(ui::combo_box_current_index(combo), 1);
    EXPECT_EQ(ui::control_text(combo), g("喜欢"));
    // There are two items, so index 5 chooses nothing and the index reads as -1.
    ui::set_combo_box_current_index(combo, 5);
    EXPECT_EQ(ui::combo_box_current_index(combo), -1);

    const auto picture = c(w, "图片框1");
    // Bytes that can't be read as a picture give false and also remove the picture shown before.
    EXPECT_FALSE(ui::picture_box_set_picture(picture, "not a picture"));
    EXPECT_FALSE(t::control_state(picture).has_picture);
    EXPECT_TRUE(ui::picture_box_set_picture(picture, tiny_png()));
    EXPECT_TRUE(t::control_state(picture).has_picture);
    EXPECT_FALSE(ui::picture_box_set_picture(picture, tiny_png().substr(0, 30)));  // truncated

    const auto timer = c(w, "时钟1");
    ui::set_timer_interval(timer, 5);
    EXPECT_EQ(ui::timer_interval(timer), 5);
    // Waits in short steps, up to about ten seconds, and stops once the log has three entries. The
    // load has logged "created:hidden" already, so two ticks are enough.
    for (int i = 0; i < 2000 && g_events.size() < 3; ++i) ui::wait_pumping(5);
    EXPECT_GE(g_events.size(), 3u);
    ui::set_timer_interval(timer, 0);
    EXPECT_EQ(ui::timer_interval(timer), 0);
    g_events.clear();
    // Long enough for eight periods of the former 5 ms, so a timer that kept running would show
    // up.
    ui::wait_pumping(40);
    EXPECT_TRUE(g_events.empty());
}

// The handler handles events for 20 ms while its timer is due every 2 ms. The depth counter would
// reach 2 if a tick entered the handler while it was still running.
TEST_F(WindowTest, TimerHandlerThatPumpsIsNotReenteredByItsOwnTicks) {
    int depth = 0, max_depth = 0, ticks = 0;
    ui::WindowTemplate w;
    w.name = "TimerWindow";
    w.width = 100;
    w.height = 100;
    auto timer = make_control(ControlKind::timer, "时钟1", "", 0, 0, 0, 0);
    timer.interval = 2;
    timer.events.push_back({Event::timer_tick, [&](const ui::EventArgs&) {
                                ++ticks;
                                // Raised before the wait and lowered after it, so a nested call
                                // would see the higher value.
                                max_depth = std::max(max_depth, ++depth);
                                ui::wait_pumping(20);
                                --depth;
                            }});
    w.controls.push_back(timer);
    const ui::WindowId id = ui::load_window(w);
    for (int i = 0; i < 2000 && ticks < 3; ++i) ui::wait_pumping(5);
    // The handler uses locals of this test by reference, so the window is closed before they go;
    // the fixture closes windows after the test body has returned.
    ui::close_window(id);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(max_depth, 1);
}

TEST_F(WindowTest, MessageBoxResponderAnswers) {
    std::vector<t::MessageBoxRequest> asked;
    struct Case {
        ui::MessageBoxButtons buttons;
        ui::MessageBoxResult answer;
    };
    const Case cases[] = {{ui::MessageBoxButtons::ok, ui::MessageBoxResult::ok},
                          {ui::MessageBoxButtons::ok_cancel, ui::MessageBoxResult::ok},
                          {ui::MessageBoxButtons::ok_cancel, ui::MessageBoxResult::cancel}};
    for (const Case& k : cases) {
        // Set anew for each case, as the answer comes from the current entry of the table.
        t::set_message_box_responder([&](const t::MessageBoxRequest& r) {
            asked.push_back(r);
            return k.answer;
        });
        // No window is loaded, so a box without an owner works too.
        EXPECT_EQ(ui::message_box(g("是否解析空地址列表？"), k.buttons, g("提示信息")), k.answer);
        // Stops here if the responder wasn't asked, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().text, g("是否解析空地址列表？"));
        EXPECT_EQ(asked.back().caption, g("提示信息"));
        EXPECT_EQ(asked.back().buttons, k.buttons);
    }
    // One request for each call, so no box was asked for twice.
    EXPECT_EQ(asked.size(), std::size(cases));
}

TEST_F(WindowTest, ClipboardSetReadAndFailure) {
    ASSERT_TRUE(ui::set_clipboard_text(g("视频地址 https://example.invalid/a")));
    EXPECT_EQ(ui::clipboard_text(), g("视频地址 https://example.invalid/a"));
    t::set_clipboard_fails(true);
    EXPECT_FALSE(ui::set_clipboard_text("other"));
    t::set_clipboard_fails(false);
    // A failed write has to leave the earlier text in place.
    EXPECT_EQ(ui::clipboard_text(), g("视频地址 https://example.invalid/a"));
    // An empty text is a valid value to set and not a failure.
    EXPECT_TRUE(ui::set_clipboard_text(""));
    EXPECT_EQ(ui::clipboard_text(), "");
}

TEST_F(WindowTest, OpenFileDialogUsesTheResponder) {
    const ui::WindowId w = load();
    const auto dialog = c(w, "通用对话框1");
    std::vector<t::OpenFileRequest> asked;
    // Held by reference in the responder, so changing it later changes the next answer; an empty
    // name stands for a cancelled dialog.
    std::string answer = g("\\tmp\\导入.txt");
    t::set_open_file_responder([&](const t::OpenFileRequest& r) {
        asked.push_back(r);
        return answer;
    });
    ui::set_common_dialog_title(dialog, g("请选择文件"));
    ui::set_common_dialog_filter(dialog, "TXT|*.txt");
    ui::set_common_dialog_initial_folder(dialog, g("\\tmp"));
    ASSERT_TRUE(ui::open_common_dialog(dialog));
    EXPECT_EQ(ui::common_dialog_file_name(dialog), g("\\tmp\\导入.txt"));
    // The title, filter and folder set on the control have to reach the request as they were
    // given.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, g("请选择文件"));
    EXPECT_EQ(asked[0].filter, "TXT|*.txt");
    EXPECT_EQ(asked[0].initial_folder, g("\\tmp"));
    answer.clear();  // cancelled: the last choice stays
    EXPECT_FALSE(ui::open_common_dialog(dialog));
    EXPECT_EQ(ui::common_dialog_file_name(dialog), g("\\tmp\\导入.txt"));
}

TEST_F(WindowTest, RaiseEventRunsTheBoundHandler) {
    const ui::WindowId w = load();
    // Removes the entry the load made, so the log can be compared exactly.
    g_events.clear();
    ui::EventArgs args;
    args.url = "https://example.invalid/api";
    args.data = "{}";
    EXPECT_TRUE(ui::raise_event(c(w, "Web浏览器1"), Event::browser_load_ended, args));
    EXPECT_EQ(g_events, (std::vector<std::string>{"load:https://example.invalid/api:{}"}));
    // No handler is bound to this event, or to a click on the label, and raise_event then answers
    // false.
    EXPECT_FALSE(ui::raise_event(c(w, "Web浏览器1"), Event::browser_request_began));
    EXPECT_FALSE(ui::raise_event(c(w, "标签1"), Event::clicked));
}

// The checks that need the modal window open sit in the shown observer, because load_window
// doesn't return before that window is closed. Input to the main window has to be refused in the
// meantime and work again afterwards.
TEST_F(WindowTest, ModalWindowBlocksInputToTheMainWindow) {
    const ui::WindowId main = load();
    ui::WindowTemplate tip;
    tip.name = "TipWindow";
    tip.title = "感谢打赏";
    tip.x = 50;
    tip.y = 50;
    tip.width = 550;
    tip.height = 320;
    {
        auto b = make_control(ControlKind::button, "按钮1", "", 0, 0, 80, 24, "好");
        b.events.push_back({Event::clicked, record("click:tip")});
        tip.controls.push_back(b);
    }
    // Proves after the load that the observer really ran; without it, skipped checks would look
    // like passed ones.
    bool checked_inside = false;
    t::set_window_shown_observer([&](ui::WindowId id) {
        if (id == main) return;
        checked_inside = true;
        // Both windows have a button of the same name, so the window id decides which one is
        // meant.
        EXPECT_TRUE(t::control_state(c(main, "按钮1")).input_blocked);
        EXPECT_FALSE(t::click(c(main, "按钮1")));
        EXPECT_FALSE(t::select_menu_item(main, "打开"));
        EXPECT_FALSE(t::close_by_user(main));
        EXPECT_FALSE(t::control_state(c(id, "按钮1")).input_blocked);
        EXPECT_TRUE(t::click(c(id, "按钮1")));
        // Program commands still reach the blocked window.
        ui::set_control_text(c(main, "编辑框_id_uid"), "typed");
        // Posted with a delay, so the close comes from the modal wait after this observer has
        // returned. Without it load_window would go on waiting.
        t::post_to_gui([id] { EXPECT_TRUE(t::close_by_user(id)); }, 10);
    });
    const ui::WindowId tip_id = ui::load_window(tip, main, /*modal=*/true);
    ASSERT_TRUE(checked_inside);
    EXPECT_NE(tip_id, 0);
    // The id is returned after the modal window has closed: it isn't 0, yet the window no longer
    // exists.
    EXPECT_FALSE(ui::window_exists(tip_id));
    // The first entry comes from loading the main window. The refused click and menu choice there
    // left nothing.
    EXPECT_EQ(g_events, (std::vector<std::string>{"created:hidden", "click:tip"}));
    EXPECT_EQ(ui::control_text(c(main, "编辑框_id_uid")), "typed");
    EXPECT_FALSE(t::control_state(c(main, "按钮1")).input_blocked);
    EXPECT_TRUE(t::click(c(main, "按钮1")));
}

// Closes the window three times and expects one closing event. After that the old references still
// have to be accepted by each command, which answers with its neutral value.
TEST_F(WindowTest, ClosingRaisesClosingOnceThenCommandsAreNeutral) {
    const ui::WindowId w = load();
    const auto input = c(w, "编辑框_id_uid");
    const auto list = c(w, "超级列表框1");
    ui::list_view_insert_row(list);
    // Compared as a difference, so the check doesn't depend on how many windows are open.
    const int open_before = t::open_window_count();
    g_events.clear();
    EXPECT_TRUE(t::close_by_user(w));
    EXPECT_FALSE(t::close_by_user(w));
    ui::close_window(w);
    EXPECT_EQ(g_events, (std::vector<std::string>{"closing"}));
    EXPECT_EQ(t::open_window_count(), open_before - 1);
    EXPECT_FALSE(ui::window_exists(w));
    EXPECT_EQ(ui::find_window("Sample"), 0);
    // A closed window still resolves its controls; they answer neutrally.
    EXPECT_EQ(ui::control(w, "编辑框_id_uid"), input);
    EXPECT_EQ(ui::control_text(input), "");
    ui::set_control_text(input, "ignored");
    EXPECT_EQ(ui::list_view_row_count(list), 0);
    EXPECT_EQ(ui::list_view_insert_row(list), -1);
    ui::ListViewRows rows;
    rows.add_cell("1");
    EXPECT_EQ(ui::list_view_append_rows(list, rows), 0);
    EXPECT_EQ(ui::list_view_current_row(list), -1);
    EXPECT_FALSE(t::control_state(input).exists);
    EXPECT_FALSE(t::click(c(w, "按钮1")));
    // The handler is bound in the template, but it no longer runs once the window is closed.
    EXPECT_FALSE(ui::raise_event(c(w, "Web浏览器1"), Event::browser_load_ended));
    // Numbers are never reused.
    const ui::WindowId again = load();
    // The same template gets a higher id, so references to the closed window can't reach the new
    // one.
    EXPECT_GT(again, w);
    EXPECT_EQ(ui::find_window("Sample"), again);
}

// Closes a window while the click of its own button is still being handled. The handler has to be
// able to run to its end, and the click still counts as accepted.
TEST_F(WindowTest, WindowClosedFromItsOwnButtonHandler) {
    ui::WindowTemplate w;
    w.name = "SelfClosing";
    w.width = 200;
    w.height = 100;
    auto b = make_control(ControlKind::button, "按钮1", "", 10, 10, 80, 24, "关闭");
    b.events.push_back({Event::clicked, [](const ui::EventArgs& a) {
                            ui::close_window(a.source.window);
                            // The handler goes on after the close: its window answers neutrally.
                            g_events.push_back(ui::control_text(a.source).empty() ? "neutral"
                                                                                  : "live");
                        }});
    w.controls.push_back(b);
    const ui::WindowId id = ui::load_window(w);
    EXPECT_TRUE(t::click(ui::control(id, "按钮1")));
    ui::wait_pumping(10);  // lets the deferred destruction run
    EXPECT_FALSE(ui::window_exists(id));
    EXPECT_EQ(g_events, (std::vector<std::string>{"neutral"}));
}

TEST_F(WindowTest, ClosingAnOwnerClosesItsOwnedWindowsFirst) {
    ui::WindowTemplate owner;
    owner.name = "Owner";
    owner.width = 200;
    owner.height = 100;
    owner.events.push_back({Event::closing, record("closing:owner")});
    // Copied from the owner to share its size. The copy brings the owner's closing handler along,
    // so its events are replaced below; otherwise both windows would log the same text.
    ui::WindowTemplate owned = owner;
    owned.name = "Owned";
    owned.events = {{Event::closing, record("closing:owned")}};
    const ui::WindowId a = ui::load_window(owner);
    // Loaded with an owner but not as modal, so the call returns while the window is open.
    const ui::WindowId b = ui::load_window(owned, a);
    ui::close_window(a);
    EXPECT_FALSE(ui::window_exists(a));
    EXPECT_FALSE(ui::window_exists(b));
    // The closing event of the owned window comes first, although the owner is the one being
    // closed.
    EXPECT_EQ(g_events, (std::vector<std::string>{"closing:owned", "closing:owner"}));
}

TEST_F(WindowTest, MessageLoopEndsWithTheLastWindowAndRunsExitRoutinesInOrder) {
    // Windows of earlier tests are closed by the fixture.
    ASSERT_EQ(t::open_window_count(), 0);
    std::vector<int> order;
    // The routines write to a local by reference; message_loop runs them before it returns, while
    // that local still exists.
    ui::register_exit_routine([&] { order.push_back(1); });
    ui::register_exit_routine([&] { order.push_back(2); });
    const ui::WindowId w = load();
    // The loop must be running when the window closes, so the close is posted ahead of the
    // blocking call.
    t::post_to_gui([w] { EXPECT_TRUE(t::close_by_user(w)); }, 5);
    EXPECT_EQ(ui::message_loop(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(t::open_window_count(), 0);
    t::run_exit_routines();  // forgotten after running
    // The size stays at 2, as the second run finds no routine left.
    EXPECT_EQ(order.size(), 2u);
}

// A control needs a name that is unique in its window, and its parent must be a group box listed
// before it. A template that breaks one of these rules gives id 0, runs no created handler and
// leaves no window behind, even if the controls ahead of the bad one were sound.
TEST_F(WindowTest, UnsoundTemplatesAreNotBuilt) {
    struct Case {
        const char* why;
        std::vector<ui::ControlTemplate> controls;
    };
    const Case cases[] = {
        {"unknown parent", {make_control(ControlKind::label, "标签1", "分组框9", 0, 0, 10, 10)}},
        {"parent is not a group box",
         {make_control(ControlKind::label, "标签1", "", 0, 0, 10, 10),
          make_control(ControlKind::label, "标签2", "标签1", 0, 0, 10, 10)}},
        {"parent comes later",
         {make_control(ControlKind::label, "标签1", "分组框1", 0, 0, 10, 10),
          make_control(ControlKind::group_box, "分组框1", "", 0, 0, 10, 10)}},
        {"duplicate name",
         {make_control(ControlKind::label, "标签1", "", 0, 0, 10, 10),
          make_control(ControlKind::button, "标签1", "", 0, 0, 10, 10)}},
        {"no name", {make_control(ControlKind::label, "", "", 0, 0, 10, 10)}},
    };
    const int open_before = t::open_window_count();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        ui::WindowTemplate w;
        w.name = "Broken";
        w.controls = k.controls;
        bool created = false;
        w.events.push_back({Event::created, [&](const ui::EventArgs&) { created = true; }});
        EXPECT_EQ(ui::load_window(w), 0);
        EXPECT_FALSE(created);
    }
    // Checked after all the cases, so a window left half built by one of them would raise the
    // count.
    EXPECT_EQ(t::open_window_count(), open_before);
    EXPECT_EQ(ui::find_window("Broken"), 0);
}

TEST_F(WindowTest, WaitPumpingRunsPostedTasksAndReturnsNoEarlier) {
    bool ran = false;
    // Due after 10 ms, well within the wait of 60 ms, so it has to run while the wait handles
    // events.
    t::post_to_gui([&] { ran = true; }, 10);
    const auto start = std::chrono::steady_clock::now();
    ui::wait_pumping(60);
    // Just the lower bound is checked, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_TRUE(ran);
    // Zero and negative times are accepted; the test ends normally if both calls return.
    ui::wait_pumping(0);
    ui::wait_pumping(-5);
}

using WindowDeathTest = WindowTest;

// Asking for a control that a loaded window doesn't have, or using a window id that was never
// given out, ends the process with code 255 and a message. A window that was loaded and then
// closed is different: its commands answer neutrally.
TEST_F(WindowDeathTest, MissingWindowOrControlIsFatal) {
    // In this style the child runs the test program afresh up to the statement instead of going on
    // from a fork, which matters in a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The window is loaded inside the statement, so it is made in the child that is expected to
    // exit.
    EXPECT_EXIT(
        {
            const ui::WindowId w = ui::load_window(sample_window());
            ui::control(w, "不存在的控件");
        },
        ::testing::ExitedWithCode(255), "no control");
    EXPECT_EXIT(ui::control(987654, "按钮1"), ::testing::ExitedWithCode(255), "never loaded");
    EXPECT_EXIT(ui::control_text(ui::ControlRef{987654, 1}), ::testing::ExitedWithCode(255),
                "no such window");
}

// The names a desktop shows and groups windows by are fixed when the application is made, so
// this runs in a child process whose first call into the runtime names the program.
TEST(ProgramNames, TheFirstStartNamesTheProgram) {
    // Tells the two roles of this test apart: the parent sets the variable on the command line,
    // and the child finds it in its environment.
    constexpr const char* kChild = "QV_PROGRAM_NAMES_CHILD";
    // Child role: starts the runtime with a name, prints what was set and leaves before the part
    // that would start another child.
    if (std::getenv(kChild)) {
        ASSERT_TRUE(ui::runtime_init("names-child"));
        ASSERT_TRUE(ui::runtime_init());  // a later call without a name keeps it
        const t::ProgramNames names = t::program_names();
        std::printf("program names: %s|%s|%s\n", names.instance.c_str(), names.application.c_str(),
                    names.desktop_file.c_str());
        return;
    }
    // The parent's process id is written out because the command goes through a shell, where
    // /proc/self would no longer mean this test program. The filter makes the child run this one
    // test.
    const std::string command = std::string(kChild) + "=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=ProgramNames.TheFirstStartNamesTheProgram";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, child)) output += buffer;
    // Waits for the child; a failed assertion there gives a status other than 0, and its output is
    // then shown here.
    ASSERT_EQ(pclose(child), 0) << output;
    // The test framework prints lines of its own around the result, so the marker is searched for
    // and the text up to the end of that line is compared.
    const std::size_t at = output.find("program names: ");
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.substr(at, output.find('\n', at) - at),
              "program names: names-child|names-child|names-child");
}

}  // namespace
}  // namespace rt_test
