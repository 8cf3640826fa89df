// Captures a music list of 10 pages x 20 works, each answer delayed by the fake, through
// Quivero's window in headless Chromium (run after one warm-up capture that starts the
// browser), and prints:
//   - the time from 查询 to "ID获取完成，开始解析" against the sum of the fake's delays;
//   - the longest gap between two runs of a 10 ms GUI-thread timer during the capture;
//   - peak memory of this process plus the browser's processes (sum of VmHWM, and the
//     highest sampled sum of VmRSS).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "collector/app/main_window.h"
#include "collector/state/gbk.h"
#include "collector/state/settings.h"
#include "platform/http/http.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/testing.h"
#include "platform/system/system.h"
#include "tests/fakes/mobile/fake_mobile.h"

namespace {

namespace ui = platform::ui;
using bench::Clock;
using fakes::mobile::ListKind;

constexpr int kPages = 10;
constexpr int kWorksPerPage = 20;
constexpr auto kAnswerDelay = std::chrono::milliseconds(100);
constexpr auto kPageHold = std::chrono::milliseconds(150);
constexpr int kTickMs = 10;

// What one capture measured. A listing_ms of -1 means that the end line was not seen before the
// deadline.
struct Run {
    double listing_ms = -1;
    double longest_gap_ms = 0;
    int rows = 0;
};

// Gives the fake a list of 200 works under music_id, asks for it through the window, and measures
// with a timer function that posts itself again on the GUI thread. The main window has to be up
// already, and the call pumps events itself until the capture is over.
Run capture(fakes::mobile::FakeMobileSite& site, const std::string& music_id) {
    fakes::mobile::ListPlan plan =
        fakes::mobile::list_of(fakes::mobile::plain_works(kPages * kWorksPerPage), kWorksPerPage);
    plan.delay = kAnswerDelay;
    site.set_list(ListKind::music, music_id, plan);
    const ui::ControlRef log = quivero::main_control("编辑框1");
    const ui::ControlRef list = quivero::main_control("超级列表框1");
    // An end line left by the previous capture would otherwise be found by the first tick and end
    // the listing time at once.
    ui::set_control_text(log, "");
    ui::set_control_text(quivero::main_control("编辑框_id_uid"), site.music_page_url(music_id));

    // Shared rather than local, because a tick that is already posted holds its own reference and
    // does not depend on this call's stack.
    struct State {
        Clock::time_point started, last_tick, listed;
        bool has_listed = false, done = false;
        double longest_gap_ms = 0;
    };
    auto state = std::make_shared<State>();
    const std::string end_line = quivero::gbk("ID获取完成，开始解析");
    // The function captures itself only weakly: a strong reference would form a cycle and never be
    // freed. Once capture lets go of it, lock() fails and the chain of ticks ends.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [state, log, end_line, weak = std::weak_ptr(tick)] {
        const Clock::time_point now = Clock::now();
        if (!state->has_listed) {
            // The gap includes the timer's own 10 ms, so an idle GUI thread shows about 10, not 0.
            // Gaps are counted only up to the tick that sees the end line.
            const double gap =
                std::chrono::duration<double, std::milli>(now - state->last_tick).count();
            state->longest_gap_ms = std::max(state->longest_gap_ms, gap);
            if (ui::control_text(log).find(end_line) != std::string::npos) {
                state->listed = now;
                state->has_listed = true;
            }
        }
        state->last_tick = now;
        if (state->done) return;
        if (auto self = weak.lock()) ui::testing::post_to_gui(*self, kTickMs);
    };
    // The clock and last_tick are set and the first tick is posted before the click, so time the
    // click handler spends blocking the GUI thread counts as a gap.
    ui::testing::post_to_gui([state, tick] {
        state->started = Clock::now();
        state->last_tick = state->started;
        ui::testing::post_to_gui(*tick, kTickMs);
        ui::testing::click(quivero::main_control("按钮1"));
    });
    // The end line only closes the listing; the loop also waits for the running threads to reach
    // zero, so that the rows are counted after the work that follows it.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline &&
           !(state->has_listed && platform::sys::running_thread_count() == 0))
        ui::wait_pumping(5);
    // Stops the reposting; the short pumping below lets a tick still in the queue run out before
    // the return.
    state->done = true;
    Run run;
    if (state->has_listed)
        run.listing_ms =
            std::chrono::duration<double, std::milli>(state->listed - state->started).count();
    run.longest_gap_ms = state->longest_gap_ms;
    run.rows = ui::list_view_row_count(list);
    ui::wait_pumping(50);
    return run;
}

}  // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fakes::mobile::FakeMobileSite site;
    site.set_music_page_hold(kPageHold);
    quivero::QuiveroSettings& s = quivero::quivero_settings();
    s.share_host = site.authority();
    s.play_host = site.authority();
    s.ca_file = fakes::TestPki::shared().ca_cert_file;
    platform::http::set_extra_ca_file(s.ca_file);
    if (!ui::runtime_init()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // Nobody is there to press a button, so message boxes are answered with cancel. It is
    // installed before start_program to cover boxes shown during start-up.
    ui::testing::set_message_box_responder(
        [](const ui::testing::MessageBoxRequest&) { return ui::MessageBoxResult::cancel; });
    const ui::WindowId window = quivero::start_program();
    if (window == 0) return 1;

    // Samples from its own thread through both captures, the warm-up included. A rise shorter than
    // 50 ms can slip between two samples.
    bench::PeakSampler rss_sampler([] { return bench::tree_status_kb("VmRSS"); },
                                   std::chrono::milliseconds(50));

    const Run warm = capture(site, "6800000000000000001");
    const Run run = capture(site, "6800000000000000002");
    // Read while the browser's processes still live. Each process adds its own peak, whenever it
    // came, so this sum can exceed what was resident at any one moment.
    const long hwm_kb = bench::tree_status_kb("VmHWM");
    const long own_hwm_kb = bench::status_kb("VmHWM");
    const std::size_t processes = bench::own_processes().size();
    const long peak_rss_kb = rss_sampler.stop();

    // 10 answers x 100 ms + 150 ms = 1150 ms, the time the listing would take if the pages came
    // one after another at no other cost.
    const double delays_ms = static_cast<double>(kPages * kAnswerDelay.count() + kPageHold.count());
    std::printf("warm-up capture (browser start): %.0f ms, %d rows\n", warm.listing_ms, warm.rows);
    std::printf("capture of %d pages x %d works: %d rows\n", kPages, kWorksPerPage, run.rows);
    std::printf(
        "  查询 -> ID获取完成: %.0f ms; fake's delays %.0f ms (%d answers x %lld ms + page hold "
        "%lld ms); ratio %.2f\n",
        run.listing_ms, delays_ms, kPages, static_cast<long long>(kAnswerDelay.count()),
        static_cast<long long>(kPageHold.count()), run.listing_ms / delays_ms);
    std::printf("  longest GUI-thread gap (10 ms timer): %.1f ms\n", run.longest_gap_ms);
    std::printf(
        "  memory, %zu processes: sum of VmHWM %.1f MB (Quivero with the fake site %.1f MB); "
        "highest sampled sum of VmRSS %.1f MB\n",
        processes, hwm_kb / 1024.0, own_hwm_kb / 1024.0, peak_rss_kb / 1024.0);

    // Closing takes effect through the event loop, so the windows are pumped away before the exit
    // routines run.
    ui::close_window(window);
    while (ui::testing::open_window_count() > 0) ui::wait_pumping(5);
    ui::testing::run_exit_routines();
    // 2 tells a wrong row count (not 200) from the 1 of a failed start.
    return run.rows == kPages * kWorksPerPage ? 0 : 2;
}
