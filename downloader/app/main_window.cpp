#include "downloader/app/main_window.h"

#include <cfenv>
#include <string>
#include <utility>
#include <vector>

#include "downloader/app/about_picture.h"
#include "downloader/http/settings.h"
#include "downloader/service/albums.h"
#include "downloader/service/download.h"
#include "downloader/service/sign_in.h"
#include "downloader/state/gbk.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "downloader/threads/worker_pool.h"
#include "platform/runtime/runtime.h"
#include "platform/system/system.h"

namespace albarra {
namespace {

namespace ui = platform::ui;
using ui::ControlKind;
using ui::Event;

constexpr int kPoolThreads = 10;
constexpr int kSignInSlot = 1;
constexpr int kAnalysisSlot = 2;
constexpr int kDownloadSlot = 3;

struct ChangeLogEntry {
    const char* date;
    std::vector<const char*> lines;
};

const std::vector<ChangeLogEntry>& change_log_entries() {
    static const std::vector<ChangeLogEntry> entries = {
        {"2018.03.16", {"1.新增下载切换下载图片质量；"}},
        {"2018.02.23", {"1.新增下载“我赞过的”专辑；"}},
        {"2017.10.26", {"1.修复二维码获取失败的问题；"}},
        {"2017.09.02", {"1.修复二维码获取失败的问题；", "2.修复内存泄漏及多线程安全隐患"}},
        {"2017.06.23", {"1.修复二维码获取失败的问题；"}},
        {"2016.11.23", {"1.修复下载图片出现的卡死；", "2.重新设计界面,更加简便好用；"}},
        {"2016.11.11",
         {"1.修复打开提示“数据或数组类型不匹配”错误；",
          "2.将程序图标升级为64*64大小,更加适合Win7以上用户；"}},
    };
    return entries;
}

ui::ControlTemplate on_page(ui::ControlTemplate c, int page) {
    c.page = page;
    return c;
}

ui::MenuTemplate menu_item(const char* text, void (*handler)()) {
    ui::MenuTemplate m;
    m.text = text;
    if (handler) m.on_selected = ui::bind(handler);
    return m;
}

// Starts one operation thread into its slot. The busy controls go grey here, on the GUI
// thread, before the thread exists: a second click or menu choice can then never start a
// second operation while this one runs. A thread that cannot start gives them back.
bool start_operation(int slot, ThreadRoutine routine) {
    AlbarraGlobals& g = globals();
    // Grey controls raise no input; this also holds for an event raised another way.
    if (g.stop_requested.load() || busy_controls_disabled()) return false;
    disable_busy_controls();
    if (g.thread_slots.start(slot, routine)) return true;
    enable_busy_controls();
    return false;
}

void choose_quality(const char* item, const char* segment) {
    const ui::WindowId window = globals().main_window.load();
    for (const char* name : {"超清", "高清", "标清", "缩略"})
        ui::set_menu_item_checked(window, name, false);
    ui::set_menu_item_checked(window, item, true);
    globals().quality_segment.store(segment);
}

}  // namespace

std::string change_log_text() {
    std::string text;
    for (const ChangeLogEntry& e : change_log_entries()) {
        if (!text.empty()) text += "\r\n";
        text += std::string("What's new:") + e.date + "\r\n" + std::string(32, '=') + "\r\n";
        for (const char* line : e.lines) text += std::string(line) + "\r\n";
    }
    return text;
}

ui::WindowTemplate main_window_template() {
    ui::WindowTemplate w;
    w.name = "MainWindow";
    w.title = "AlbarraV7.2";
    w.x = 50;
    w.y = 50;
    w.width = 528;
    w.height = 510;
    w.events = {{Event::created,
                 [](const ui::EventArgs& a) {
                     // The service code reaches the window's controls through this id.
                     globals().main_window.store(a.source.window);
                     main_window_created();
                 }},
                {Event::closing, ui::bind(main_window_will_be_destroyed)}};
    auto& cs = w.controls;
    {
        auto c = ui::make_control(ControlKind::tab_control, "选择夹1", "", 16, 16, 496, 440);
        c.pages = {"登录", "相册", "关于"};
        cs.push_back(std::move(c));
    }
    cs.push_back(on_page(
        ui::make_control(ControlKind::picture_box, "图片框1", "选择夹1", 136, 144, 182, 182), 0));
    cs.push_back(on_page(
        ui::make_control(ControlKind::label, "标签1", "选择夹1", 18, 37, 62, 24, "微博主页"), 1));
    cs.push_back(
        on_page(ui::make_control(ControlKind::edit_box, "编辑框1", "选择夹1", 73, 37, 335, 24,
                                 "https://" + albarra_settings().site_host + "/u/1000000001"),
                1));
    {
        auto c = on_page(
            ui::make_control(ControlKind::button, "按钮1", "选择夹1", 416, 36, 64, 25, "分析"), 1);
        c.events.push_back({Event::clicked, ui::bind(analyse_clicked)});
        cs.push_back(std::move(c));
    }
    {
        auto c = on_page(
            ui::make_control(ControlKind::list_view, "超级列表框1", "选择夹1", 16, 72, 464, 320),
            1);
        c.columns = {{"序号", 50}, {"相册名", 180}, {"照片数", 100}, {"创建时间", 120}};
        c.events.push_back({Event::right_clicked, ui::bind(list_item_right_clicked)});
        cs.push_back(std::move(c));
    }
    cs.push_back(on_page(ui::make_control(ControlKind::check_box, "选择框1", "选择夹1", 16, 400,
                                          140, 24, "下载完成自动打开目录"),
                         1));
    cs.push_back(on_page(ui::make_control(ControlKind::radio_button, "单选框1", "选择夹1", 182, 400,
                                          140, 24, "照片使用原始编号命名"),
                         1));
    cs.push_back(on_page(ui::make_control(ControlKind::radio_button, "单选框2", "选择夹1", 339, 400,
                                          140, 24, "照片使用微博内容命名"),
                         1));
    {
        auto c = on_page(ui::make_control(ControlKind::edit_box, "编辑框2", "选择夹1", 8, 40, 235,
                                          368, change_log_text()),
                         2);
        c.multi_line = true;
        c.v_scroll = true;
        c.events.push_back({Event::left_button_down, ui::bind(change_log_pressed)});
        cs.push_back(std::move(c));
    }
    {
        auto c = on_page(
            ui::make_control(ControlKind::picture_box, "图片框2", "选择夹1", 248, 40, 235, 368), 2);
        c.picture = about_picture_png();
        cs.push_back(std::move(c));
    }
    cs.push_back(
        ui::make_control(ControlKind::status_bar, "状态条1", "", 0, 462, 522, 20, "状态:"));

    ui::MenuTemplate quality = menu_item("下载类型", nullptr);
    quality.items = {menu_item("超清", quality_ultra_selected),
                     menu_item("高清", quality_high_selected),
                     menu_item("标清", quality_standard_selected),
                     menu_item("缩略", quality_thumbnail_selected)};
    ui::MenuTemplate top;
    top.name = "album_menu";
    top.text = "菜单";
    top.visible = false;
    top.items = {menu_item("下载相册", download_album_selected), std::move(quality)};
    w.menus = {std::move(top)};
    return w;
}

ui::WindowId start_program() {
    if (!ui::runtime_init("albarra")) return 0;
    std::fesetenv(FE_DFL_ENV);
    const AlbarraSettings& settings = albarra_settings();
    http_settings().ca_file = settings.ca_file;
    init_globals();
    ui::register_exit_routine(free_globals);
    init_pool_module();
    return ui::load_start_window(main_window_template());
}

int program_entry() {
    if (start_program() == 0) return -1;
    return ui::message_loop();
}

void main_window_created() {
    AlbarraGlobals& g = globals();
    g.download_pool = WorkerPool::create(kPoolThreads, false);
    start_operation(kSignInSlot, qr_sign_in_loop);
    quality_high_selected();
}

void main_window_will_be_destroyed() {
    AlbarraGlobals& g = globals();
    g.stop_requested.store(true);
    // Each operation thread ends at its next checkpoint, and a request in flight is cancelled;
    // the wait keeps handling events (the threads write to this window's controls).
    g.thread_slots.wait_all();
    // No thread posts any more. Queued pages are dropped, running ones finish; the wait keeps
    // the window responsive meanwhile.
    if (g.download_pool) WorkerPool::destroy(g.download_pool, kDropAndWait, 0, true);
}

void analyse_clicked() {
    if (globals().stop_requested.load() || busy_controls_disabled()) return;
    set_status_text(gbk("状态:正在分析相册数据"));
    start_operation(kAnalysisSlot, analyse_albums);
}

void download_album_selected() { start_operation(kDownloadSlot, download_album); }

void list_item_right_clicked() { ui::popup_menu(globals().main_window.load(), "album_menu"); }

void change_log_pressed() {
    platform::sys::open_address_with_desktop(gbk(albarra_settings().contact_url));
}

void quality_ultra_selected() { choose_quality("超清", kQualityUltra); }
void quality_high_selected() { choose_quality("高清", kQualityHigh); }
void quality_standard_selected() { choose_quality("标清", kQualityStandard); }
void quality_thumbnail_selected() { choose_quality("缩略", kQualityThumbnail); }

}  // namespace albarra
