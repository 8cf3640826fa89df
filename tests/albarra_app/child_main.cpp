// Albarra as a child process of the stop tests: the program with its settings pointed at the
// fakes (argv: sign-on host, site host, CA file, downloads folder), steered through stdin:
//   "analyse" shows the 相册 page and clicks 分析, "page N" shows tab page N, "close" presses
//   the window's close button.
// It prints "ready" once the window is up and exits with the program's own exit code.

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "downloader/app/main_window.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"

namespace {

namespace ui = platform::ui;

std::atomic<bool> g_analyse{false};
std::atomic<bool> g_close{false};
std::atomic<int> g_page{-1};

void poll_commands() {
    const ui::WindowId window = albarra::globals().main_window.load();
    if (g_analyse.exchange(false)) {
        ui::testing::select_tab_page(ui::control(window, "选择夹1"), 1);
        ui::testing::click(ui::control(window, "按钮1"));
    }
    if (const int page = g_page.exchange(-1); page >= 0) {
        ui::testing::select_tab_page(ui::control(window, "选择夹1"), page);
    }
    if (g_close.exchange(false)) {
        ui::testing::close_by_user(window);
        return;
    }
    ui::testing::post_to_gui(poll_commands, 5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    albarra::AlbarraSettings& s = albarra::albarra_settings();
    s.sign_on_host = argv[1];
    s.site_host = argv[2];
    s.photo_host = argv[2];
    s.ca_file = argv[3];
    s.downloads_folder = argv[4];
    if (albarra::start_program() == 0) return 3;
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "analyse") g_analyse = true;
            if (line == "close") g_close = true;
            if (line.rfind("page ", 0) == 0) g_page = std::stoi(line.substr(5));
        }
    }).detach();
    ui::testing::post_to_gui(poll_commands, 5);
    std::printf("ready\n");
    std::fflush(stdout);
    return ui::message_loop();
}
