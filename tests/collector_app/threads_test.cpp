// Worker threads writing to the window, and the end of the program while they run.
#include <atomic>
#include <map>
#include <string>

#include "collector/state/log.h"
#include "tests/collector_app/app_fixture.h"

namespace quivero::test {
namespace {

constexpr int kWorkers = 4;
constexpr int kRounds = 25;

std::string worker_message(int worker, int round) {
    return "线程" + std::to_string(worker) + "第" + std::to_string(round) + "行";
}

std::atomic<int> g_read_back_mismatches{0};

// Writes every cell of its own row and one log line per round, reading its cell back.
void cell_writer(std::intptr_t worker) {
    const ui::ControlRef list = main_control("超级列表框1");
    const int row = static_cast<int>(worker);
    for (int round = 0; round < kRounds; ++round) {
        for (int column = 0; column < 10; ++column) {
            const std::string value =
                std::to_string(worker) + "/" + std::to_string(column) + "/" + std::to_string(round);
            ui::list_view_set_cell(list, row, column, value);
            if (ui::list_view_cell(list, row, column) != value) ++g_read_back_mismatches;
        }
        log_line(gbk(worker_message(static_cast<int>(worker), round)));
        if (round % 5 == 0) delay_pumping(2);
    }
}

TEST_F(AppTest, WorkerCellWritesAndLogLinesArriveWholeWhileTheGuiPumps) {
    for (int w = 0; w < kWorkers; ++w) add_row({});
    g_read_back_mismatches = 0;
    for (int w = 0; w < kWorkers; ++w) ASSERT_TRUE(sys::start_thread(cell_writer, w));
    ASSERT_TRUE(sys::wait_for_threads(60000, [] { ui::process_pending_events(); }));

    EXPECT_EQ(g_read_back_mismatches.load(), 0);
    const ui::ControlRef list = ctl("超级列表框1");
    for (int w = 0; w < kWorkers; ++w)
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(ui::list_view_cell(list, w, column), std::to_string(w) + "/" +
                                                               std::to_string(column) + "/" +
                                                               std::to_string(kRounds - 1));

    // Every line once, whole, and each worker's lines in its own order.
    std::map<int, int> next_round;
    int lines = 0;
    for (const std::string& m : log_messages_after(1)) {
        bool known = false;
        for (int w = 0; w < kWorkers && !known; ++w) {
            if (m == worker_message(w, next_round[w])) {
                ++next_round[w];
                known = true;
            }
        }
        EXPECT_TRUE(known) << m;
        ++lines;
    }
    EXPECT_EQ(lines, kWorkers * kRounds);
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(next_round[w], kRounds);
}

struct CloseProbe {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<int> rounds{0};
    std::atomic<int> downloads_seen{-1};
};
CloseProbe* g_probe = nullptr;

// Works like a row download: counts under download_lock, writes status and log while the
// query runs, then (after the window has gone) finishes its step.
void busy_worker(std::intptr_t) {
    QuiveroGlobals& g = globals();
    g_probe->started = true;
    const ui::ControlRef list = main_control("超级列表框1");
    enter_lock(g.download_lock);
    ++g.active_downloads;
    leave_lock(g.download_lock);
    while (g.running) {
        ui::list_view_set_cell(list, 0, 9, gbk("下载中"));
        log_line(gbk("工作中"));
        ++g_probe->rounds;
        delay_pumping(3);
    }
    // Still inside its step: the program must not have freed the state under it.
    delay_pumping(150);
    ui::list_view_set_cell(list, 0, 9, gbk("成功"));
    log_line(gbk("下载成功==>"));
    enter_lock(g.download_lock);
    g_probe->downloads_seen = g.active_downloads.load();
    --g.active_downloads;
    leave_lock(g.download_lock);
    g_probe->finished = true;
}

void close_when_busy() {
    if (g_probe->rounds < 5) {
        ui::testing::post_to_gui(close_when_busy, 10);
        return;
    }
    ui::testing::close_by_user(main_window());
}

TEST(ProgramLifetime, ClosingWhileAWorkerRunsEndsCleanlyWithCodeZero) {
    ASSERT_TRUE(ui::runtime_init());
    CloseProbe probe;
    g_probe = &probe;
    ui::testing::post_to_gui([] {
        ui::list_view_insert_row(main_control("超级列表框1"));
        globals().running = true;
        ASSERT_TRUE(sys::start_thread(busy_worker, 0));
        close_when_busy();
    });
    const int exit_code = program_entry();
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(probe.started);
    EXPECT_TRUE(probe.finished) << "the exit routine waited for the worker";
    EXPECT_EQ(probe.downloads_seen.load(), 1);
    EXPECT_EQ(sys::running_thread_count(), 0u);
    EXPECT_EQ(ui::testing::open_window_count(), 0);
    EXPECT_FALSE(ui::window_exists(main_window()));
    g_probe = nullptr;
}

TEST(ProgramLifetime, ClosingAnIdleWindowEndsTheLoopWithCodeZero) {
    ASSERT_TRUE(ui::runtime_init());
    ui::testing::post_to_gui([] { ui::testing::close_by_user(main_window()); }, 20);
    EXPECT_EQ(program_entry(), 0);
    EXPECT_EQ(ui::testing::open_window_count(), 0);
}

}  // namespace
}  // namespace quivero::test
