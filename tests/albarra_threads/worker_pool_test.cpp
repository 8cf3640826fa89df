// WorkerPool: sizes, every stop mode with tasks in flight, the record's lifetime after a
// stop, and posts racing a stop.

#include "downloader/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "downloader/threads/utilities.h"

namespace {

using albarra::WorkerPool;
using Clock = std::chrono::steady_clock;

// Polls `done` for up to 20 s (a safety bound, not a speed check).
template <typename Pred>
bool eventually(Pred done) {
    // The condition is tested before the deadline, so one that already holds returns true without
    // a sleep. On a timeout the result is false and the caller decides whether that is a failure.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Shared by the task routines (plain function pointers, as the pool takes them).
struct Tasks {
    // Manual reset, so a single set frees the tasks waiting at it and lets later ones straight
    // through.
    std::shared_ptr<platform::sys::Event> gate = platform::sys::Event::create(true, false);
    // Counted before the gate, while the next counter is raised after it; the difference is the
    // number of gated tasks being held.
    std::atomic<int> started{0};
    std::atomic<int> ran{0};
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::int32_t>> arguments;
    // One counter per task index. The routine using it doesn't check the range, so indexes must
    // stay within 0 to 999.
    std::atomic<int> per_index[1000] = {};
};
// The routines receive just two integers, so they reach the test's data through this pointer. It
// must stay valid until the last worker has ended.
Tasks* g_tasks = nullptr;

void gated_task(std::int32_t, std::int32_t) {
    g_tasks->started.fetch_add(1);
    g_tasks->gate->wait(platform::sys::kInfinite);
    g_tasks->ran.fetch_add(1);
}

void recording_task(std::int32_t first, std::int32_t second) {
    {
        // The lock covers the append alone. The counter is raised afterwards, so a counted task
        // has already stored its arguments.
        std::lock_guard lock(g_tasks->mutex);
        g_tasks->arguments.emplace_back(first, second);
    }
    g_tasks->ran.fetch_add(1);
}

void indexed_task(std::int32_t index, std::int32_t) {
    g_tasks->per_index[index].fetch_add(1);
    g_tasks->ran.fetch_add(1);
}

void throwing_task(std::int32_t, std::int32_t) {
    // Counted before the throw, since nothing after it would run.
    g_tasks->ran.fetch_add(1);
    throw 42;
}

std::atomic<int> g_pumps{0};
void counting_pump() { g_pumps.fetch_add(1); }

// Waits for a pump of the thread that stops the pool (or gives up after 20 s).
std::atomic<bool> g_saw_pump{false};
void task_needing_a_pump(std::int32_t, std::int32_t) {
    // Read when the task starts, so pumps made earlier don't satisfy it; it needs a fresh one
    // while it is running.
    const int before = g_pumps.load();
    g_saw_pump = eventually([&] { return g_pumps.load() > before; });
}

// Gives each test its own task data and checks afterwards that its pools are gone. The data is a
// member and lives on through TearDown, so workers that are still finishing can use it.
class Pool : public testing::Test {
  protected:
    void SetUp() override {
        g_tasks = &tasks_;
        g_pumps = 0;
        albarra::set_event_pump(&counting_pump);
    }
    void TearDown() override {
        // Opened first, because workers held at the gate couldn't end otherwise and the pools
        // would never be released. This also covers a test that an assertion ended early.
        tasks_.gate->set();
        // Every worker of the test has ended and the record is gone before the next test.
        for (auto& weak : released_) EXPECT_TRUE(eventually([&] { return weak.expired(); }));
        albarra::set_event_pump(nullptr);
        g_tasks = nullptr;
    }
    WorkerPool::Handle make(std::optional<int> threads) {
        WorkerPool::Handle pool = WorkerPool::create(threads);
        // Remembered through a weak pointer, so watching the record doesn't keep it alive. A
        // failed creation is not recorded.
        if (pool) released_.push_back(pool);
        return pool;
    }
    // Posts `count` gated tasks and waits until `running` of them are inside the gate.
    void post_gated(const WorkerPool::Handle& pool, int count, int running) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(WorkerPool::post(pool, &gated_task, i, 0));
        // Waits until the given number of workers is occupied; the remaining tasks then can't
        // leave the queue while the gate is closed.
        ASSERT_TRUE(eventually([&] { return tasks_.started.load() == running; }));
        ASSERT_TRUE(eventually([&] { return pool->queued_tasks() == count - running; }));
        EXPECT_EQ(pool->busy_threads(), running);
    }
    Tasks tasks_;
    std::vector<std::weak_ptr<WorkerPool>> released_;
};

TEST_F(Pool, ThreadCountDefaultsToFiveAndIsAtLeastOne) {
    struct Case {
        std::optional<int> threads;
        int expected;
    };
    // No number gives 5, and zero or a negative number is raised to 1.
    const Case cases[] = {{std::nullopt, 5}, {0, 1}, {-3, 1}, {1, 1}, {10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        WorkerPool::Handle pool = make(c.threads);
        ASSERT_TRUE(pool);
        EXPECT_EQ(pool->started_threads(), c.expected);
        EXPECT_EQ(pool->live_threads(), c.expected);  // create waits for them to come alive
        EXPECT_EQ(pool->state(), WorkerPool::kRunning);
        EXPECT_TRUE(pool->accepting());
        EXPECT_EQ(WorkerPool::destroy(pool), 1);
        // The default stop waits for the workers, so state and thread count can be read directly,
        // without polling.
        EXPECT_EQ(pool->state(), WorkerPool::kNotRunning);
        EXPECT_EQ(pool->live_threads(), 0);
    }
}

TEST_F(Pool, GivenStackSizesAndPumpingCreateWork) {
    for (std::int64_t size : {std::int64_t{100}, std::int64_t{8192}, std::int64_t{20000}}) {
        g_pumps = 0;
        WorkerPool::Handle pool = WorkerPool::create(3, true, size);
        ASSERT_TRUE(pool) << size;
        // Created without the helper, so it has to be registered by hand for the check in
        // TearDown.
        released_.push_back(pool);
        EXPECT_GE(g_pumps.load(), 3);  // once after each start attempt
        ASSERT_TRUE(WorkerPool::post(pool, &recording_task, 1, 2));
        // Run mode finishes the queued task before the stop returns; three rounds with one task
        // each give the 3 checked at the end.
        EXPECT_EQ(WorkerPool::destroy(pool, albarra::kRunAndWait), 1);
    }
    EXPECT_EQ(tasks_.ran.load(), 3);
}

TEST_F(Pool, TasksGetBothArgumentsInPostingOrderOnOneWorker) {
    // A single worker is what makes the order checkable; with several, tasks could finish in a
    // different order than they were posted.
    WorkerPool::Handle pool = make(1);
    ASSERT_TRUE(pool);
    const std::vector<std::pair<std::int32_t, std::int32_t>> posted = {
        {1, 2}, {-5, INT32_MIN}, {INT32_MAX, -1}, {0, 0}, {32, 70}};
    for (const auto& [a, b] : posted) ASSERT_TRUE(WorkerPool::post(pool, &recording_task, a, b));
    EXPECT_EQ(WorkerPool::destroy(pool, albarra::kRunAndWait), 1);
    // Read without the lock, because the waiting stop has returned and no worker is left to
    // append.
    EXPECT_EQ(tasks_.arguments, posted);
}

TEST_F(Pool, EveryPostedTaskRunsExactlyOnceInRunMode) {
    WorkerPool::Handle pool = make(10);
    ASSERT_TRUE(pool);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(WorkerPool::post(pool, &indexed_task, i, 0));
    EXPECT_EQ(WorkerPool::destroy(pool, albarra::kRunAndWait), 1);
    EXPECT_EQ(tasks_.ran.load(), 1000);
    // The total alone could hide one lost task behind another that ran twice, so each index is
    // checked.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(tasks_.per_index[i].load(), 1) << i;
    EXPECT_EQ(pool->queued_tasks(), 0);
}

// 10 workers, 50 gated tasks: 10 run, 40 queued, when the stop comes.
TEST_F(Pool, EveryStopModeWithTasksInFlight) {
    struct Case {
        int mode;
        bool waits;        // returns only once every worker ended
        int ran_in_total;  // the running 10, plus the queued 40 when queued tasks are run
    };
    // Modes that drop give 10, the tasks already running. Modes that run the queue give 10 + 40 =
    // 50.
    const Case cases[] = {
        {albarra::kDropAndWait, true, 10},
        {albarra::kRunAndWait, true, 50},
        {albarra::kDropAndReturn, false, 10},
        {albarra::kRunAndReturn, false, 50},
        {7, true, 10},  // out of range: mode 0
        {-1, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The round before left the gate open. It also waited for its record to expire, so no old
        // worker can still touch the gate or the counters reset here.
        tasks_.gate->reset();
        tasks_.started = 0;
        tasks_.ran = 0;
        std::weak_ptr<WorkerPool> record;
        {
            WorkerPool::Handle pool = make(10);
            ASSERT_TRUE(pool);
            record = pool;
            post_gated(pool, 50, 10);
            const bool drops = c.ran_in_total == 10;
            // Open the gate only once the stop has taken hold, so no task slips in before.
            std::thread opener([&] {
                // A drop mode shows by refusing posts, a run mode by its stopping state. Opening
                // the gate before that would let queued tasks start ahead of the stop and change
                // the counts.
                eventually([&] {
                    return drops ? !pool->accepting() : pool->state() == WorkerPool::kStopping;
                });
                // A waiting stop can't return while its tasks are held, so this thread must free
                // them. For the returning modes the gate stays closed, which allows the check that
                // nothing has finished yet.
                if (c.waits) tasks_.gate->set();
            });
            EXPECT_EQ(WorkerPool::destroy(pool, c.mode), 1);
            opener.join();
            if (c.waits) {
                EXPECT_EQ(pool->state(), WorkerPool::kNotRunning);
                EXPECT_EQ(tasks_.ran.load(), c.ran_in_total);
            } else {
                EXPECT_EQ(tasks_.ran.load(), 0);  // returned while the tasks still run
                EXPECT_EQ(pool->state(), WorkerPool::kStopping);
            }
            EXPECT_FALSE(WorkerPool::post(pool, &recording_task, 0, 0));
            // The handle goes now; the workers keep the record until the last one ends.
        }
        // Releases the tasks of the returning modes; for the waiting modes the gate is already
        // open.
        tasks_.gate->set();
        // The record expires when the last worker lets go of it, so the counts read next are
        // final.
        EXPECT_TRUE(eventually([&] { return record.expired(); }));
        EXPECT_EQ(tasks_.ran.load(), c.ran_in_total);
        EXPECT_EQ(tasks_.started.load(), c.ran_in_total);  // a dropped task never starts
    }
}

TEST_F(Pool, SecondStopWhileTheFirstWaitsReturnsZero) {
    WorkerPool::Handle pool = make(2);
    ASSERT_TRUE(pool);
    // Both workers are held at the gate, so the first stop can't complete before the test opens
    // it.
    post_gated(pool, 2, 2);
    int first = -1;
    std::thread stopper([&] { first = WorkerPool::destroy(pool); });
    // Makes sure the first stop has begun; otherwise one of the calls below could become the first
    // and block this thread.
    ASSERT_TRUE(eventually([&] { return pool->state() == WorkerPool::kStopping; }));
    for (int mode = 0; mode <= 3; ++mode) EXPECT_EQ(WorkerPool::destroy(pool, mode), 0) << mode;
    tasks_.gate->set();
    stopper.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(WorkerPool::destroy(pool), 1);  // a stopped pool
}

TEST_F(Pool, StopWithATimeLimitGivesUpAndTheRecordIsStillReleased) {
    std::weak_ptr<WorkerPool> record;
    {
        WorkerPool::Handle pool = make(3);
        ASSERT_TRUE(pool);
        record = pool;
        post_gated(pool, 3, 3);
        const auto start = Clock::now();
        // The three tasks stay held for longer than 40 ms, so the stop gives up with 0 and leaves
        // the pool in its stopping state.
        EXPECT_EQ(WorkerPool::destroy(pool, albarra::kDropAndWait, 40), 0);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
        EXPECT_EQ(pool->state(), WorkerPool::kStopping);
    }
    // The handle went out of scope with the block above, so the workers are now what keeps the
    // record, and it goes once they finish.
    tasks_.gate->set();
    EXPECT_TRUE(eventually([&] { return record.expired(); }));
    EXPECT_EQ(tasks_.ran.load(), 3);
}

TEST_F(Pool, RefusesEmptyPoolsAndRoutinesAndPostsAfterTheStop) {
    WorkerPool::Handle none;
    EXPECT_FALSE(WorkerPool::post(none, &recording_task, 1, 1));
    EXPECT_EQ(WorkerPool::destroy(none), 0);
    WorkerPool::Handle pool = make(2);
    ASSERT_TRUE(pool);
    EXPECT_FALSE(WorkerPool::post(pool, nullptr, 1, 1));
    // A refused routine must not leave an empty entry in the queue for a worker to pick up.
    EXPECT_EQ(pool->queued_tasks(), 0);
    EXPECT_EQ(WorkerPool::destroy(pool, albarra::kDropAndReturn), 1);
    EXPECT_FALSE(WorkerPool::post(pool, &recording_task, 1, 1));
    // This stop returned without waiting, so the change to not running comes later and is polled
    // for.
    EXPECT_TRUE(eventually([&] { return pool->state() == WorkerPool::kNotRunning; }));
    EXPECT_EQ(WorkerPool::destroy(pool), 1);
    EXPECT_EQ(tasks_.ran.load(), 0);
}

TEST_F(Pool, EveryAcceptedPostRunsWhenAStopInRunModeRacesThePosters) {
    // Repeated because the outcome depends on how the threads interleave, which differs from round
    // to round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        tasks_.ran = 0;
        WorkerPool::Handle pool = make(4);
        ASSERT_TRUE(pool);
        std::atomic<int> accepted{0};
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p)
            posters.emplace_back([&] {
                while (WorkerPool::post(pool, &recording_task, 0, 0)) accepted.fetch_add(1);
            });
        // Lets at least 50 posts through first, so the stop arrives while the four posters are
        // busy.
        eventually([&] { return accepted.load() >= 50; });
        EXPECT_EQ(WorkerPool::destroy(pool, albarra::kRunAndWait), 1);
        // Joined before the comparison, because a poster may have had a task accepted without
        // having counted it yet.
        for (auto& t : posters) t.join();
        EXPECT_EQ(tasks_.ran.load(), accepted.load());
    }
}

TEST_F(Pool, ThrowingTaskKeepsItsWorkerAndTheCounters) {
    WorkerPool::Handle pool = make(1);
    ASSERT_TRUE(pool);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WorkerPool::post(pool, &throwing_task, i, 0));
    // Waiting for the counter is not enough: it is raised before the throw, so the worker may
    // still be handling the exception. With one worker, a count of 3 also shows that it survived
    // the first two.
    ASSERT_TRUE(eventually([&] { return tasks_.ran.load() == 3 && pool->busy_threads() == 0; }));
    EXPECT_EQ(pool->live_threads(), 1);
    EXPECT_EQ(pool->queued_tasks(), 0);
    EXPECT_EQ(WorkerPool::destroy(pool), 1);
}

TEST_F(Pool, PumpingStopKeepsHandlingMessagesUntilTheRunningTaskEnds) {
    WorkerPool::Handle pool = make(1);
    ASSERT_TRUE(pool);
    g_saw_pump = false;
    ASSERT_TRUE(WorkerPool::post(pool, &task_needing_a_pump, 0, 0));
    // The task must be running before the stop, because drop mode would discard it if it were
    // still queued.
    ASSERT_TRUE(eventually([&] { return pool->busy_threads() == 1; }));
    // The running task waits for a new pump, so the stop must pump while it waits; otherwise the
    // task would give up after 20 s and store false.
    EXPECT_EQ(WorkerPool::destroy(pool, albarra::kDropAndWait, 0, true), 1);
    EXPECT_TRUE(g_saw_pump.load());
}

}  // namespace
