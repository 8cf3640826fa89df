// Albarra's album download through the real window (offscreen) against the fake photo
// service: an album of 320 photos (10 pages of 32) of 200 KB, every photo answered after
// 50 ms. Prints the time from 下载相册 to the final status text against the ideal for the
// pool's 10 workers (32 photos one after the other per page), against `aria2c -j10`
// fetching the same 320 addresses from the same fake, and the peak memory.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_support.h"
#include "downloader/app/main_window.h"
#include "downloader/state/gbk.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "platform/text/encoding.h"
#include "tests/fakes/fake_server.h"
#include "tests/fakes/weibo_photos/fake_weibo_photos.h"
#include "tests/fakes/weibo_sso/fake_weibo_sso.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace wb = fakes::weibo;
using bench::Clock;
using bench::median;
using bench::seconds_since;

constexpr int kPhotos = 320;
constexpr int kPhotoBytes = 200 * 1024;
constexpr int kDelayMs = 50;
constexpr int kWorkers = 10;
// An odd number of runs, so that median() gives a real middle run: of three times it takes the
// second smallest.
constexpr int kRuns = 3;

// Runs the window's events on this thread until done() holds. The condition is tested before the
// limit, so one that already holds gives true without running any events. The limit is looked at
// only between passes, and the 500 µs sleep bounds how finely the callers can time anything.
bool pump_until(const std::function<bool()>& done, double limit_s) {
    const auto start = Clock::now();
    while (!done()) {
        if (seconds_since(start) > limit_s) return false;
        ui::process_pending_events();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// The status bar text is GBK; it is turned into UTF-8 here so that callers can compare it with
// this file's literals.
std::string status(ui::WindowId window) {
    return platform::text::gbk_to_utf8(ui::status_bar_text(ui::control(window, "状态条1"), 0));
}

bool aria2c_present() { return std::system("command -v aria2c > /dev/null 2>&1") == 0; }

}  // namespace

int main() {
    // The last argument, 0, keeps a platform already set in the environment. This has to come
    // before start_program, since Qt picks its platform when it starts up.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto& pki = fakes::TestPki::shared();
    wb::FakeWeiboPhotos photos;
    fakes::weibo_sso::FakeWeiboSso sso;
    sso.set_poll_scripts({{fakes::weibo_sso::Poll(20000000, "ok", std::string("ALT"))}});
    photos.serve_profiles_on(sso.site());
    photos.require_cookies(std::string(fakes::weibo_sso::kSessionCookies));
    photos.set_photo_size(kPhotoBytes);
    photos.set_photo_delay(std::chrono::milliseconds(kDelayMs));

    wb::Profile profile;
    profile.oid = "9000";
    profile.nick = "bench";
    wb::Album album;
    album.album_id = "\"1\"";
    album.caption = "big";
    album.created_at = "2018-03-16";
    // The names run from photo1.jpg to photo320.jpg. The aria2c list further down builds the same
    // names again, so a change here has to be made there too.
    for (int k = 1; k <= kPhotos; ++k)
        album.photos.emplace_back("photo" + std::to_string(k) + ".jpg");
    profile.albums = {album};
    const std::string page = photos.add_profile("bench", profile);

    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char scratch_pattern[] = "/tmp/albarra-bench-XXXXXX";
    if (!mkdtemp(scratch_pattern)) return 1;
    const std::string scratch = scratch_pattern;
    const std::string downloads = scratch + "/downloads";
    fs::create_directories(downloads);

    // Filled in before start_program, because the sign-in is awaited straight after it with no
    // click in between, and has to reach the fakes.
    albarra::AlbarraSettings& s = albarra::albarra_settings();
    s.sign_on_host = sso.sign_on_host();
    s.site_host = sso.site_host();
    s.photo_host = photos.api_host();
    s.downloads_folder = downloads;
    s.ca_file = pki.ca_cert_file;
    ui::testing::set_popup_menu_observer([](ui::WindowId, const std::string&) {});

    const ui::WindowId window = albarra::start_program();
    if (window == 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // An enabled 按钮1 stands for "no work under way": it is awaited after the sign-in, after the
    // analysis and after each download.
    const auto ready = [&] { return !ui::control_disabled(ui::control(window, "按钮1")); };
    if (!pump_until(
            [&] { return status(window).find("已成功登录") != std::string::npos && ready(); },
            30)) {
        std::fprintf(stderr, "sign-in did not complete: %s\n", status(window).c_str());
        return 1;
    }
    ui::testing::select_tab_page(ui::control(window, "选择夹1"), 1);
    ui::set_control_text(ui::control(window, "编辑框1"), albarra::gbk(page));
    ui::testing::click(ui::control(window, "按钮1"));
    // The button alone could still be enabled just after the click, so the exact text is awaited
    // as well. It differs from the sign-in text, which therefore cannot end this wait early.
    if (!pump_until([&] { return ready() && status(window) == "状态:已成功获取用户相册数据"; },
                    30)) {
        std::fprintf(stderr, "analysis failed: %s\n", status(window).c_str());
        return 1;
    }
    // VmHWM does not fall by itself: this figure covers start-up, sign-in and analysis, and the
    // later reading can only equal or exceed it.
    const long rss_before = bench::status_kb("VmHWM");

    std::vector<double> albarra_times;
    for (int run = 0; run < kRuns; ++run) {
        // Opening the menu on row 0, the only album, stays outside the timed span, which starts
        // just before the item is chosen.
        ui::testing::right_click(ui::control(window, "超级列表框1"), 0);
        const auto start = Clock::now();
        ui::testing::select_menu_item(window, "下载相册");
        // Only the start of the text is matched, so a finish with another count also ends the
        // wait; the full text is then checked below.
        if (!pump_until([&] { return status(window).rfind("状态:下载完成", 0) == 0; }, 120)) {
            std::fprintf(stderr, "download did not finish: %s\n", status(window).c_str());
            return 1;
        }
        albarra_times.push_back(seconds_since(start));
        const std::string final_text = status(window);
        if (final_text != "状态:下载完成,已下载 320张") {
            std::fprintf(stderr, "unexpected final text: %s\n", final_text.c_str());
            return 1;
        }
        pump_until(ready, 10);
        // Without this the next run would find the finished text of this one and end its wait at
        // once, with a time near zero.
        ui::status_bar_set_text(ui::control(window, "状态条1"), 0, "");
    }
    // Read before aria2c runs: the fake answers aria2c from this process too, and that memory
    // would be counted as well.
    const long rss_peak = bench::status_kb("VmHWM");

    // 320 / 10 = 32 photos per worker, times 50 ms, gives 1.6 s, so the goal of 1.1 allows 1.76 s.
    // The division is on integers: kPhotos has to stay a multiple of kWorkers for it to be exact.
    const double ideal = (kPhotos / kWorkers) * kDelayMs / 1000.0;
    const double albarra_median = median(albarra_times);
    std::printf("album: %d photos of %d KB, %d ms per answer, %d workers\n", kPhotos,
                kPhotoBytes / 1024, kDelayMs, kWorkers);
    std::printf("albarra  median %.3f s (runs:", albarra_median);
    for (double t : albarra_times) std::printf(" %.3f", t);
    std::printf(")\nideal    %.3f s   ratio %.3f (goal <= 1.1)\n", ideal, albarra_median / ideal);
    std::printf(
        "peak RSS %ld KiB (before the downloads %ld KiB; the fake service runs in-process)\n",
        rss_peak, rss_before);

    if (!aria2c_present()) {
        std::printf("aria2c not found: comparison skipped (apt-get install aria2)\n");
    } else {
        const std::string list = scratch + "/urls.txt";
        {
            // The stream closes at the end of the inner block, which writes out the whole list
            // before aria2c opens it.
            std::ofstream out(list);
            for (int k = 1; k <= kPhotos; ++k)
                out << photos.image_base() << "/mw1024/photo" << k << ".jpg\n";
        }
        std::vector<double> aria_times;
        for (int run = 0; run < kRuns; ++run) {
            // Each run gets an empty folder, so aria2c has no earlier files to find there.
            const std::string dir = scratch + "/aria2-" + std::to_string(run);
            fs::create_directories(dir);
            const std::string command = "aria2c -q -j10 --ca-certificate='" + pki.ca_cert_file +
                                        "' --allow-overwrite=true --auto-file-renaming=false -d '" +
                                        dir + "' -i '" + list + "'";
            const auto start = Clock::now();
            const int rc = std::system(command.c_str());
            aria_times.push_back(seconds_since(start));
            if (rc != 0) std::fprintf(stderr, "aria2c failed (%d)\n", rc);
        }
        const double aria_median = median(aria_times);
        std::printf("aria2c -j10 median %.3f s (runs:", aria_median);
        for (double t : aria_times) std::printf(" %.3f", t);
        std::printf(")\nalbarra / aria2c ratio %.3f (goal <= 1.0)\n", albarra_median / aria_median);
    }

    ui::close_window(window);
    ui::testing::run_exit_routines();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
