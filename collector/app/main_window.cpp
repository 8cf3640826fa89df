#include "collector/app/main_window.h"

#include <cfenv>
#include <string>

#include "collector/app/tip_pictures.h"
#include "collector/download/download_queue.h"
#include "collector/exchange/export.h"
#include "collector/exchange/import.h"
#include "collector/query/capture.h"
#include "collector/query/dispatch.h"
#include "collector/query/lookup.h"
#include "collector/query/parse_loop.h"
#include "collector/state/buttons.h"
#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/log.h"
#include "collector/state/settings.h"
#include "platform/browser/browser.h"
#include "platform/http/http.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace ui = platform::ui;
namespace browser = platform::browser;
using ui::Align;
using ui::ControlKind;
using ui::ControlTemplate;
using ui::Event;
using ui::MenuTemplate;

constexpr const char* kBrowserUserAgent =
    "Mozilla/5.0 (Linux; Android 5.0; SM-G900P Build/LRX21T) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/69.0.3497.100 Mobile Safari/537.36";

MenuTemplate item(std::string text, void (*handler)() = nullptr) {
    MenuTemplate m;
    m.text = std::move(text);
    if (handler) m.on_selected = ui::bind(handler);
    return m;
}

MenuTemplate menu(std::string text, std::vector<MenuTemplate> items, bool visible = true) {
    MenuTemplate m;
    m.text = std::move(text);
    m.visible = visible;
    m.items = std::move(items);
    return m;
}

ui::WindowTemplate build_main_window() {
    ui::WindowTemplate w;
    w.name = "MainWindow";
    w.title = "Quivero/批量去水印";
    w.x = 50;
    w.y = 50;
    w.width = 729;
    w.height = 478;

    auto& cs = w.controls;
    cs.push_back(ui::make_control(ControlKind::group_box, "分组框1", "", 3, 4, 373, 88));
    cs.push_back(ui::make_control(ControlKind::label, "标签1", "分组框1", 16, 20, 149, 24,
                                  "用户UID/作品ID/链接："));
    {
        auto c = ui::make_control(ControlKind::edit_box, "编辑框_id_uid", "分组框1", 184, 20, 173,
                                  24, "douyin");
        c.align = Align::center;
        c.events.push_back({Event::double_clicked, ui::bind(input_double_clicked)});
        cs.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::check_box, "选择框1", "分组框1", 321, 20, 56, 24,
                                  "长视频");
        c.visible = false;
        c.enabled = false;
        c.events.push_back({Event::clicked, ui::bind(long_video_check_clicked)});
        cs.push_back(std::move(c));
    }
    cs.push_back(
        ui::make_control(ControlKind::label, "标签2", "分组框1", 17, 56, 68, 20, "获取类型："));
    {
        auto c =
            ui::make_control(ControlKind::combo_box, "组合框_类型", "分组框1", 102, 56, 85, 20);
        c.items = {"作品", "喜欢"};
        c.current_item = 0;
        cs.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::button, "按钮1", "分组框1", 204, 49, 72, 32, "查询");
        c.font = "隶书";
        c.events.push_back({Event::clicked, ui::bind(query_clicked)});
        cs.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::button, "按钮2", "分组框1", 284, 49, 72, 32, "停止");
        c.font = "隶书";
        c.enabled = false;
        c.events.push_back({Event::clicked, ui::bind(stop_clicked)});
        cs.push_back(std::move(c));
    }
    cs.push_back(
        ui::make_control(ControlKind::group_box, "分组框4", "", 384, 4, 336, 88, "运行日志："));
    {
        auto c = ui::make_control(ControlKind::edit_box, "编辑框1", "分组框4", 7, 19, 321, 64);
        c.multi_line = true;
        c.h_scroll = true;
        c.v_scroll = true;
        cs.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::timer, "时钟1", "分组框4", 0, 0, 0, 0);
        c.interval = 0;
        c.events.push_back({Event::timer_tick, ui::bind(timer_ticked)});
        cs.push_back(std::move(c));
    }
    cs.push_back(
        ui::make_control(ControlKind::common_dialog, "通用对话框1", "分组框4", 0, 0, 0, 0));
    {
        auto c =
            ui::make_control(ControlKind::group_box, "分组框3", "", 1005, 52, 155, 88, "用户信息");
        c.visible = false;
        cs.push_back(std::move(c));
    }
    cs.push_back(ui::make_control(ControlKind::label, "标签_uid", "分组框3", 4, 20, 96, 24, "UID"));
    cs.push_back(
        ui::make_control(ControlKind::label, "标签_性别", "分组框3", 107, 20, 32, 24, "性别"));
    cs.push_back(
        ui::make_control(ControlKind::label, "标签_昵称", "分组框3", 4, 57, 144, 24, "昵称"));
    cs.push_back(
        ui::make_control(ControlKind::group_box, "分组框2", "", 2, 96, 718, 336, "查询结果"));
    {
        auto c =
            ui::make_control(ControlKind::list_view, "超级列表框1", "分组框2", 8, 16, 702, 312);
        c.row_check_boxes = true;
        c.columns = {
            {"序号", 50, Align::left},   {"作品ID", 130, Align::center},
            {"URI", 95, Align::center},  {"描述信息", 100, Align::left},
            {"动图", 0, Align::left},    {"视频地址", 100, Align::left},
            {"点赞", 50, Align::center}, {"评论", 50, Align::center},
            {"分享", 50, Align::center}, {"下载状态", 60, Align::center},
        };
        c.events.push_back({Event::double_clicked, ui::bind(list_double_clicked)});
        c.events.push_back({Event::right_clicked, ui::bind(list_item_right_clicked)});
        cs.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::browser, "Web浏览器1", "", 730, 8, 232, 400,
                                  kBrowserUserAgent);
        c.visible = false;
        c.events.push_back({Event::browser_request_began,
                            [](const ui::EventArgs& a) { browser_request_began(a.url, a.job); }});
        c.events.push_back({Event::browser_load_ended, [](const ui::EventArgs& a) {
                                browser_load_ended(a.url, a.job, a.data);
                            }});
        c.events.push_back(
            {Event::browser_exited, [](const ui::EventArgs& a) { browser_exited(a.data); }});
        cs.push_back(std::move(c));
    }

    w.menus = {
        menu("导入", {item("导入作品链接", menu_import_work_links),
                      item("导入作品ID", menu_import_work_ids),
                      item("导入作品URI", menu_import_work_uris)}),
        menu("批量导入",
             {item("导入用户ID"), item("导入用户链接"), item("导入音乐链接"), item("导入话题链接")},
             false),
        menu("导出", {item("全选", menu_check_all), item("导出全部视频", menu_export_all),
                      item("复制视频地址", menu_copy_video_address),
                      item("复制动图地址", menu_copy_cover_address)}),
        menu("下载", {item("下载选中项", menu_download_selected),
                      item("下载所有勾选", menu_download_checked),
                      item("下载全部已解析", menu_download_all_parsed)}),
        menu(
            "解析",
            {item("解析选中链接", menu_parse_selected_link),
             item("解析全部链接", menu_parse_all_links), item("解析选中ID", menu_parse_selected_id),
             item("解析全部ID", menu_parse_all_ids), item("解析选中URI", menu_parse_selected_uri),
             item("解析全部URI", menu_parse_all_uris)}),
        menu("打赏",
             {item("有钱人点这里", menu_tip_rich), item("特别有钱的人点这里", menu_tip_very_rich)}),
    };

    w.events.push_back({Event::created, [](const ui::EventArgs& a) {
                            set_main_window(a.source.window);
                            main_window_created();
                        }});
    w.events.push_back({Event::closing, ui::bind(main_window_closing)});
    return w;
}

ui::WindowTemplate build_tip_window() {
    ui::WindowTemplate w;
    w.name = "TipWindow";
    w.title = "感谢打赏";
    w.x = 50;
    w.y = 50;
    w.width = 550;
    w.height = 320;
    {
        auto c = ui::make_control(ControlKind::picture_box, "图片框3", "", 0, 0, 266, 264);
        c.picture = tip_picture_alipay_jpeg();
        w.controls.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::picture_box, "图片框1", "", 272, 0, 266, 264);
        c.picture = tip_picture_wechat_png();
        w.controls.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::label, "标签1", "", 0, 264, 266, 24, "支付宝");
        c.font = "隶书";
        c.text_color = 0x1677FF;
        w.controls.push_back(std::move(c));
    }
    {
        auto c = ui::make_control(ControlKind::label, "标签2", "", 266, 264, 266, 24, "微信");
        c.font = "隶书";
        c.text_color = 0x07C160;
        w.controls.push_back(std::move(c));
    }
    return w;
}

ui::ControlRef list_view() { return main_control("超级列表框1"); }

void copy_cell_of_current_row(int column, const char* success_utf8) {
    const ui::ControlRef list = list_view();
    const int row = ui::list_view_current_row(list);
    // Without a current row there is nothing to copy: leave the user's clipboard alone.
    if (row < 0) return;
    if (ui::set_clipboard_text(ui::list_view_cell(list, row, column))) log_line(gbk(success_utf8));
}

void run_parse_pass(bool long_video) {
    log_line(gbk("开始解析"));
    globals().parsing = true;
    ui::set_check_box_checked(main_control("选择框1"), long_video);
    parse_all_rows();
}

}  // namespace

const ui::WindowTemplate& main_window_template() {
    static const ui::WindowTemplate t = build_main_window();
    return t;
}

const ui::WindowTemplate& tip_window_template() {
    static const ui::WindowTemplate t = build_tip_window();
    return t;
}

ui::WindowId start_program() {
    if (!ui::runtime_init("quivero")) return 0;
    std::fesetenv(FE_DFL_ENV);
    const QuiveroSettings& settings = quivero_settings();
    if (!settings.ca_file.empty()) platform::http::set_extra_ca_file(settings.ca_file);
    browser::set_browser_program(settings.browser_path);
    browser::set_browser_ca_file(settings.ca_file);
    init_globals();
    // The browser goes first: no page event may reach handlers whose state is being freed.
    ui::register_exit_routine(browser::browser_shutdown);
    ui::register_exit_routine(free_globals);
    return ui::load_start_window(main_window_template());
}

int program_entry() {
    if (start_program() == 0) return -1;
    return ui::message_loop();
}

void main_window_created() {
    browser::browser_set_headless(browser::browser_web_view(main_control("Web浏览器1")), false);
    const ui::ControlRef input = main_control("编辑框_id_uid");
    ui::set_focus(input);
    ui::set_edit_box_selection_length(input, -1);
    log_line(gbk("启动成功"));
    QuiveroGlobals& g = globals();
    g.idle_lock = create_lock();
    g.download_lock = create_lock();
}

void main_window_closing() {
    // Workers end at their next check; their writes to the closing window are dropped.
    QuiveroGlobals& g = globals();
    g.running = false;
    g.parsing = false;
}

void query_clicked() {
    QuiveroGlobals& g = globals();
    g.listing_finished = false;
    g.running = true;
    g.export_name.clear();
    // A new query counts its own quiet ticks and reads its own "has_more" answers; a capture
    // routine of an earlier query still waiting in a pump sees that it is over.
    ++g.query_generation;
    g.last_has_more.clear();
    enter_lock(g.idle_lock);
    g.idle_ticks = 0;
    leave_lock(g.idle_lock);
    const ui::ControlRef input = main_control("编辑框_id_uid");
    ui::set_control_text(input, platform::text::trim_spaces(ui::control_text(input)));
    ui::set_timer_interval(main_control("时钟1"), 600);
    ui::list_view_delete_all_rows(list_view());
    ui::set_control_disabled(main_control("按钮2"), false);
    ui::set_control_disabled(main_control("按钮1"), true);
    dispatch_input();
}

void stop_clicked() {
    QuiveroGlobals& g = globals();
    log_line(gbk("正在停止"));
    g.running = false;
    g.parsing = false;
    // Halt the capture before asking: while the box is open no tick or page answer may end
    // the capture and start a parse pass behind the user's back.
    ui::set_timer_interval(main_control("时钟1"), 0);
    browser::browser_stop(main_control("Web浏览器1"));
    const ui::MessageBoxResult answer =
        ui::message_box(gbk("是否解析空地址列表？"), ui::MessageBoxButtons::ok_cancel,
                        gbk("提示信息"), main_window());
    if (answer == ui::MessageBoxResult::ok) {
        log_line(gbk("开始解析"));
        g.parsing = true;
        parse_all_rows();
        g.parsing = false;
    } else {
        log_line(gbk("选择了不解析"));
    }
    log_line(gbk("已停止"));
    set_buttons_idle();
    ui::set_timer_interval(main_control("时钟1"), 0);
    browser::browser_stop(main_control("Web浏览器1"));
    browser::browser_clear_cookies(main_control("Web浏览器1"));
}

void long_video_check_clicked() {
    const char* text = ui::check_box_checked(main_control("选择框1"))
                           ? "已选择长视频解析接口。注意：该接口可解析长视频，但解析速度较慢"
                           : "已选择普通解析接口。注意：该接口解析速度较快，但无法解析长视频";
    ui::message_box(gbk(text), ui::MessageBoxButtons::ok, gbk("提示信息"), main_window());
}

void input_double_clicked() { ui::set_control_text(main_control("编辑框_id_uid"), ""); }

void list_double_clicked() {
    const ui::ControlRef list = list_view();
    const int row = ui::list_view_current_row(list);
    if (row < 0) return;
    ui::list_view_set_checked(list, row, !ui::list_view_checked(list, row));
}

void list_item_right_clicked() { ui::popup_menu(main_window(), "导出"); }

void menu_check_all() {
    const ui::ControlRef list = list_view();
    const int rows = ui::list_view_row_count(list);
    for (int r = 0; r < rows; ++r) ui::list_view_set_checked(list, r, true);
}

void menu_copy_video_address() { copy_cell_of_current_row(5, "复制视频地址成功"); }
void menu_copy_cover_address() { copy_cell_of_current_row(4, "复制图片地址成功"); }

void menu_tip_rich() { ui::load_window(tip_window_template(), main_window(), true); }
void menu_tip_very_rich() { ui::load_window(tip_window_template(), main_window(), true); }

void menu_parse_all_uris() { run_parse_pass(false); }
void menu_parse_all_ids() { run_parse_pass(true); }

void menu_parse_selected_link() {
    const ui::ControlRef list = list_view();
    const int row = ui::list_view_current_row(list);
    const std::string link = ui::list_view_cell(list, row, 2);
    fetch_work_into_row(link_to_work_id(link), row);
}

void menu_parse_selected_id() {
    const ui::ControlRef list = list_view();
    const int row = ui::list_view_current_row(list);
    fetch_work_into_row(ui::list_view_cell(list, row, 1), row);
}

void menu_parse_selected_uri() {
    const ui::ControlRef list = list_view();
    const int row = ui::list_view_current_row(list);
    const std::string address = resolve_play_address(ui::list_view_cell(list, row, 2));
    // A failed lookup keeps the address the row already has and says that it failed.
    if (address.empty()) {
        log_line(gbk("获取失败"));
        return;
    }
    ui::list_view_set_cell(list, row, 5, address);
    log_line(gbk("获取完成"));
}

}  // namespace quivero
