// Control commands from worker threads: carried out on the GUI thread while it pumps (also
// inside modal waits), released at once when their window closes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/runtime_fixture.h"

namespace rt_test {
namespace {

using ui::ControlKind;
using ui::Event;
namespace t = ui::testing;

// Builds the window the worker tests load: a three-column list with row check boxes, a multi-line
// log and a button whose handler does nothing. The order of the controls matters, because one test
// replaces the button's events through index 2.
ui::WindowTemplate list_window() {
    ui::WindowTemplate w;
    w.name = "Workers";
    w.title = "workers";
    w.width = 400;
    w.height = 300;
    auto list = make_control(ControlKind::list_view, "超级列表框1", "", 0, 0, 400, 200);
    list.columns = {{"序号", 50}, {"作品ID", 130}, {"下载状态", 60}};
    list.row_check_boxes = true;
    w.controls.push_back(list);
    auto log = make_control(ControlKind::edit_box, "编辑框1", "", 0, 200, 400, 100);
    log.multi_line = log.v_scroll = true;
    w.controls.push_back(log);
    auto button = make_control(ControlKind::button, "按钮1", "", 0, 0, 10, 10, "x");
    button.events.push_back({Event::clicked, [](const ui::EventArgs&) {}});
    w.controls.push_back(button);
    return w;
}

// Joins the threads; a thread that does not end (a call never released) fails the test
// instead of hanging the suite.
class Workers {
  public:
    // Gives each of the n threads its own copy of the body and an index from 0 to n - 1. The
    // threads hold a pointer to this object, so it has to outlive them; the destructor joins them
    // for that reason.
    template <class F>
    void start(int n, F body) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this, body, i] {
                body(i);
                // Counted after the body returns, so a failed ASSERT that leaves the body early
                // still counts as finished and the pumping loop can end.
                std::lock_guard lock(mutex_);
                ++finished_;
                changed_.notify_all();
            });
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // GUI thread: handles events until every worker has finished.
    void pump_until_done() {
        while (finished() < int(threads_.size())) ui::wait_pumping(2);
    }
    // Waits WITHOUT handling events: workers must get on by themselves.
    bool wait_unpumped(std::chrono::seconds limit) {
        // Blocks the calling thread on the condition variable, so no GUI call is served meanwhile.
        // Gives false when the limit runs out first; a limit of zero is a plain check.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return finished_ == int(threads_.size()); });
    }
    // When a test returns early, some workers may still wait for the GUI thread. Joining them at
    // once would then block both sides, so events are handled until the last one has finished.
    ~Workers() {
        if (!wait_unpumped(std::chrono::seconds(0))) pump_until_done();
        for (auto& th : threads_) th.join();
    }

  private:
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_. A thread that reads the full count under the lock also sees what the
    // workers wrote before they finished.
    int finished_ = 0;
};

class ThreadsTest : public RuntimeTest {};

TEST_F(ThreadsTest, WorkerWritesAreCarriedOutWhileTheGuiThreadPumps) {
    const ui::WindowId w = ui::load_window(list_window());
    const auto list = ui::control(w, "超级列表框1");
    const auto log = ui::control(w, "编辑框1");
    constexpr int kThreads = 4, kRows = 40, kBlockRows = 5;
    // Counts the workers that reach the end of their body and still find the window there; a body
    // cut short by ASSERT_GE is missing from it.
    std::atomic<int> gui_thread_calls{0};
    Workers workers;
    workers.start(kThreads, [&](int tid) {
        // control() works from any thread without a round trip.
        const auto my_list = ui::control(w, "超级列表框1");
        EXPECT_FALSE(ui::is_gui_thread());
        for (int k = 0; k < kRows; ++k) {
            const std::string id = std::to_string(tid) + "-" + std::to_string(k);
            // Without a position the row goes to the end, so rows added by other workers don't
            // shift this index and the following writes hit the right row.
            const int row = ui::list_view_insert_row(my_list);
            ASSERT_GE(row, 0);
            EXPECT_TRUE(ui::list_view_set_cell(my_list, row, 1, id));
            EXPECT_TRUE(ui::list_view_set_cell(my_list, row, 2, g("待下载")));
            EXPECT_EQ(ui::list_view_cell(my_list, row, 1), id);
            ui::list_view_set_checked(my_list, row, k % 2 == 0);
            ui::edit_append_text(log, "line " + id + "\r\n");
        }
        // And a block in one step.
        ui::ListViewRows block;
        for (int k = 0; k < kBlockRows; ++k) {
            block.add_row();
            block.add_cell("");
            block.add_cell(std::to_string(tid) + "-b" + std::to_string(k));
            block.add_cell(g("待下载"));
        }
        EXPECT_EQ(ui::list_view_append_rows(my_list, block), kBlockRows);
        ui::EventArgs args;
        // True because the button has a handler bound to clicked, even though it does nothing.
        EXPECT_TRUE(ui::raise_event(ui::control(w, "按钮1"), Event::clicked, args));
        gui_thread_calls += ui::window_exists(w) ? 1 : 0;
    });
    workers.pump_until_done();

    EXPECT_EQ(gui_thread_calls.load(), kThreads);
    // 4 threads with 40 single rows and 5 block rows each make 180 rows.
    constexpr int kAllRows = kThreads * (kRows + kBlockRows);
    ASSERT_EQ(ui::list_view_row_count(list), kAllRows);
    std::set<std::string> ids;
    int checked = 0;
    for (int r = 0; r < kAllRows; ++r) {
        ids.insert(ui::list_view_cell(list, r, 1));
        EXPECT_EQ(ui::list_view_cell(list, r, 2), g("待下载"));
        checked += ui::list_view_checked(list, r) ? 1 : 0;
    }
    // Each id holds the thread index and a row number, with a b before the number in blocks, so
    // 180 distinct ids mean that no write was lost or landed in another worker's row.
    EXPECT_EQ(ids.size(), std::size_t(kAllRows));
    // Even k are ticked, 20 of each worker's 40 single rows, so 80 in all; block rows arrive
    // without a tick.
    EXPECT_EQ(checked, kThreads * kRows / 2);
    // Each worker's lines arrive whole and in its own order.
    const std::string text = ui::control_text(log);
    for (int tid = 0; tid < kThreads; ++tid) {
        std::size_t at = 0;
        for (int k = 0; k < kRows; ++k) {
            const std::string line =
                "line " + std::to_string(tid) + "-" + std::to_string(k) + "\r\n";
            const std::size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            at = found + line.size();
        }
    }
}

TEST_F(ThreadsTest, HandlerThatRunsAWorkerAndWaitsPumpingDoesNotDeadlock) {
    ui::WindowTemplate tmpl = list_window();
    // Stays -1 if the handler doesn't run, which differs from a list that was left empty.
    int rows_seen = -1;
    tmpl.controls[2].events = {{Event::clicked, [&](const ui::EventArgs& a) {
                                    const auto list = ui::control(a.source.window, "超级列表框1");
                                    std::atomic<bool> done{false};
                                    std::thread worker([&] {
                                        for (int i = 0; i < 20; ++i) ui::list_view_insert_row(list);
                                        done = true;
                                    });
                                    // Inside a handler the GUI thread still serves the worker.
                                    while (!done) ui::wait_pumping(1);
                                    // Joined after done is set, when the worker has no GUI call
                                    // left; joining earlier would stop the GUI thread from serving
                                    // the inserts.
                                    worker.join();
                                    rows_seen = ui::list_view_row_count(list);
                                }}};
    const ui::WindowId w = ui::load_window(tmpl);
    EXPECT_TRUE(t::click(ui::control(w, "按钮1")));
    EXPECT_EQ(rows_seen, 20);
}

TEST_F(ThreadsTest, CloseWhileWorkersWriteReleasesThemAndDropsTheirWrites) {
    const ui::WindowId w = ui::load_window(list_window());
    const auto list = ui::control(w, "超级列表框1");
    const auto log = ui::control(w, "编辑框1");
    std::atomic<int> writes{0};
    std::atomic<bool> after_close_neutral{true};
    std::atomic<bool> closed{false};
    Workers workers;
    workers.start(4, [&](int) {
        for (int k = 0; k < 100000; ++k) {
            // Read before the insert. The GUI thread doesn't pump between setting the flag and
            // closing the window, so an insert begun after the flag was set has to come back with
            // -1.
            const bool was_closed = closed.load();
            const int row = ui::list_view_insert_row(list);
            if (row < 0) break;  // the window is closing: neutral at once
            if (was_closed) after_close_neutral = false;
            ui::list_view_set_cell(list, row, 1, "x");
            ui::edit_append_text(log, "x\r\n");
            ++writes;
        }
        // Every later command answers neutrally without waiting for the GUI thread.
        if (ui::list_view_row_count(list) != 0 || !ui::control_text(log).empty() ||
            ui::list_view_set_cell(list, 0, 0, "y") || ui::list_view_current_row(list) != -1)
            after_close_neutral = false;
        // Closing again and asking for a menu from a worker must also return at once, as nobody is
        // pumping by now.
        ui::close_window(w);
        ui::popup_menu(w, "none");
    });
    while (writes < 40) ui::wait_pumping(1);
    // Not handling events for a moment: every worker is left waiting on a call when the
    // window closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the close, so that a worker which sees the flag can expect its next insert to
    // fail.
    closed = true;
    ui::close_window(w);
    // Not pumping from here: a call still waiting for the GUI thread would hang the workers.
    if (!workers.wait_unpumped(std::chrono::seconds(60))) {
        ADD_FAILURE() << "workers still waiting after their window closed";
        // Workers stuck in a call can't be joined, and the destructor would pump without end, so
        // the process is stopped here.
        std::abort();
    }
    EXPECT_TRUE(after_close_neutral);
    EXPECT_EQ(ui::list_view_row_count(list), 0);
    EXPECT_FALSE(ui::window_exists(w));
}

TEST_F(ThreadsTest, ModalWindowWaitServesWorkerCalls) {
    const ui::WindowId main = ui::load_window(list_window());
    const auto list = ui::control(main, "超级列表框1");
    ui::WindowTemplate modal;
    modal.name = "Modal";
    modal.width = 200;
    modal.height = 100;
    Workers workers;
    std::vector<t::MessageBoxRequest> boxes;
    // The responder runs on the GUI thread even for a box asked for by a worker, so boxes needs no
    // lock.
    t::set_message_box_responder([&](const t::MessageBoxRequest& r) {
        EXPECT_TRUE(ui::is_gui_thread());
        boxes.push_back(r);
        return ui::MessageBoxResult::cancel;
    });
    std::atomic<int> answer{0};
    std::function<void()> close_when_done;
    // The modal load_window returns after its window has closed, so the workers are started from
    // this observer and their calls are served by the modal wait itself.
    t::set_window_shown_observer([&](ui::WindowId id) {
        if (id == main) return;
        workers.start(2, [&](int tid) {
            for (int k = 0; k < 25; ++k) ui::list_view_insert_row(list);
            if (tid == 0)
                answer = int(ui::message_box(g("是否继续？"), ui::MessageBoxButtons::ok_cancel,
                                             g("提示信息"), main));
        });
        // Posts itself again every 2 ms until both workers are done, then closes the modal window
        // and so lets load_window return. The id is copied because it is a parameter of the
        // observer, which has returned by then.
        close_when_done = [&workers, id, &close_when_done] {
            if (workers.finished() == 2) {
                ui::close_window(id);
            } else {
                t::post_to_gui(close_when_done, 2);
            }
        };
        t::post_to_gui(close_when_done, 2);
    });
    ui::load_window(modal, main, /*modal=*/true);
    EXPECT_EQ(workers.finished(), 2);
    // 2 workers with 25 inserts each.
    EXPECT_EQ(ui::list_view_row_count(list), 50);
    EXPECT_EQ(answer.load(), int(ui::MessageBoxResult::cancel));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, g("提示信息"));
}

TEST_F(ThreadsTest, WorkerClipboardAndWaits) {
    Workers workers;
    std::atomic<bool> ok{false};
    std::string read_back;
    workers.start(1, [&](int) {
        // wait_pumping on a worker only sleeps; process_pending_events does nothing.
        ui::process_pending_events();
        ui::wait_pumping(1);
        ok = ui::set_clipboard_text(g("复制视频地址"));
        read_back = ui::clipboard_text();
    });
    workers.pump_until_done();
    EXPECT_TRUE(ok);
    // The string needs no lock: the worker wrote it before raising the finished count, which the
    // GUI thread read under the mutex.
    EXPECT_EQ(read_back, g("复制视频地址"));
}

}  // namespace
}  // namespace rt_test
