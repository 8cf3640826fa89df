// Albarra's thread starter, pumping waits, text_between and the handle wrappers.

#include "downloader/threads/utilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fake_gui.h"

namespace {

using albarra::Handle;
using Clock = std::chrono::steady_clock;

// Exercises thread starting, pumping waits, delimiter search and the handle wrappers, with a fake
// event pump in place of the real one. The fixture installs a pump that counts its calls, notes
// their times and then runs what the fake window has queued, so tests can tell how often and when
// events were handled. Thread routines are plain functions with one integer parameter, so they
// report through exit codes and global counters, which the tests reset before use. An object whose
// address travels in that parameter must outlive the thread's use of it.
std::int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The pump seen by albarra::process_events during a test.
std::atomic<int> g_pumps{0};
// Null outside the fixture, where the pump merely counts. Worker routines read it too, so a worker
// that writes to the window must have finished before the fixture clears it.
FakeGui* g_gui = nullptr;
// The counter is atomic, but the vector of times needs this lock for both adding and taking.
std::mutex g_pump_times_mutex;
std::vector<Clock::time_point> g_pump_times;  // when each pump ran
void counting_pump() {
    g_pumps.fetch_add(1);
    {
        // The lock ends with this block, before the window is pumped, so whatever the pump runs is
        // not executed under it.
        std::lock_guard lock(g_pump_times_mutex);
        g_pump_times.push_back(Clock::now());
    }
    if (g_gui) g_gui->pump();
}
// Hands over the recorded times and leaves the list empty in one locked step. Called for its side
// effect, it clears times left by an earlier test, which the fixture doesn't do.
std::vector<Clock::time_point> take_pump_times() {
    std::lock_guard lock(g_pump_times_mutex);
    return std::exchange(g_pump_times, {});
}

// Puts the fake window behind the event pump for one test. The window pointer is set before the
// pump is installed and cleared after it is removed, so an installed pump finds a window.
class WithFakePump : public testing::Test {
  protected:
    void SetUp() override {
        g_pumps = 0;
        g_gui = &gui_;
        albarra::set_event_pump(&counting_pump);
    }
    void TearDown() override {
        albarra::set_event_pump(nullptr);
        g_gui = nullptr;
    }
    // Destroyed after TearDown, when neither the pump nor the global pointer refers to it any
    // more.
    FakeGui gui_;
};

// ---- stack size rule -------------------------------------------------------------------

TEST(ThreadStackSize, FollowsTheRoundingRule) {
    struct Case {
        std::optional<std::int64_t> given;
        std::int64_t expected;
    };
    // No size, zero and negative sizes give 0, the default. Positive sizes below 8192 are raised
    // to it, and larger ones are rounded down to a multiple of 4096: 20000 holds 4 whole units, so
    // it becomes 16384.
    const Case cases[] = {
        {std::nullopt, 0},
        {0, 0},
        {-5, 0},
        {1, 8192},
        {100, 8192},
        {8191, 8192},
        {8192, 8192},
        {10000, 8192},
        {12288, 12288},
        {20000, 16384},
        {1 << 20, 1 << 20},
        {(1 << 20) + 1, 1 << 20},
    };
    // The -999 appears in the failure message alone, to mark the row without a size.
    for (const Case& c : cases)
        EXPECT_EQ(albarra::thread_stack_size(c.given), c.expected) << c.given.value_or(-999);
}

// ---- text_between ----------------------------------------------------------------------

TEST(TextBetween, FirstMatchTable) {
    struct Case {
        const char* name;
        std::string text, left, right, expected;
    };
    // Repeated left delimiters have their own rule: in "((x)" both brackets are dropped, while in
    // "(((x)" two are dropped and the third stays in the result. Otherwise the match ends at the
    // first usable right delimiter, even one inside quotes.
    const Case cases[] = {
        {"jsonp answer", "STK_1({\"a\":1});", "(", ")", "{\"a\":1}"},
        {"second left before the right", "((x)", "(", ")", "x"},
        {"third left stays inside", "(((x)", "(", ")", "(x"},
        {"right inside the wanted text cuts it", "f({\"m\":\"a)b\"})", "(", ")", "{\"m\":\"a"},
        {"case-sensitive left", "<B>x</B>", "<b>", "</B>", ""},
        {"no left", "abc)", "(", ")", ""},
        {"no right after the left", ")abc(def", "(", ")", ""},
        {"right before the left ignored", ")x(y)", "(", ")", "y"},
        {"quote inside a page variable", "$CONFIG['nick']='O'Brien';", "$CONFIG['nick']='", "'",
         "O"},
        {"page variable", "x $CONFIG['oid']='1234'; y", "$CONFIG['oid']='", "'", "1234"},
        {"empty content", "f();", "(", ")", ""},
        {"empty left starts at the first byte", "abc)d", "", ")", "abc"},
        {"empty text", "", "(", ")", ""},
        {"multi-byte delimiters", "<p class=\"n\">Ann</p><p class=\"n\">Bo</p>", "<p class=\"n\">",
         "</p>", "Ann"},
        // A left delimiter whose end lies past the right one gives an empty match, not a
        // negative length.
        {"overlapping delimiters", "xabab", "ab", "b", ""},
        // "[" as the trail byte of 81 5B is no delimiter: the match starts at the later one.
        {"left at a trail byte skipped", "\x81[ab]x[y]", "[", "]", "y"},
        {"right at a trail byte skipped", "[a\x81]b]", "[", "]", "a\x81]b"},
        {"two-byte text kept whole", "('\xC4\xE3\xBA\xC3')", "('", "')", "\xC4\xE3\xBA\xC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old entry shows that the call clears the vector instead of appending to it.
        std::vector<std::string> matches{"stale"};
        EXPECT_EQ(albarra::text_between(c.text, c.left, c.right, &matches), c.expected);
        // Only the first match is kept; none at all when nothing matched.
        if (c.expected.empty() && matches.empty()) continue;
        // An empty result can mean no match or a match of nothing, as in "f();", so rows expecting
        // empty text may leave zero or one entry. The others must leave one entry equal to the
        // returned text.
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0], c.expected);
    }
}

TEST(TextBetween, NoMatchLeavesNoMatches) {
    // Covers both delimiters missing, the right one missing and the left one missing.
    for (const char* text : {"", "abc", "(abc", "abc)"}) {
        std::vector<std::string> matches{"stale"};
        EXPECT_EQ(albarra::text_between(text, "(", ")", &matches), "") << text;
        EXPECT_TRUE(matches.empty()) << text;
    }
}

TEST(TextBetween, AllMatchesTable) {
    struct Case {
        std::string text, left, right;
        std::vector<std::string> expected;
    };
    // An unfinished match at the end, such as "[3", is not reported, while an empty one between
    // two tags stays in the list as an empty string.
    const Case cases[] = {
        {"(a)(b)(c)", "(", ")", {"a", "b", "c"}},
        {"((a)(b)", "(", ")", {"a", "b"}},
        {"[1]x[2]y[3", "[", "]", {"1", "2"}},
        {"<i>1</i><i></i><i>3</i>", "<i>", "</i>", {"1", "", "3"}},
        // An empty delimiter is found at position 1 (the text search's rule), which is not
        // past the last match: the loop ends instead of matching forever.
        {"a,b,c", "", ",", {"a"}},
        {"abc", "", "", {}},
        {"abc", "a", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " | " + c.left + " | " + c.right);
        std::vector<std::string> matches;
        const std::string first = albarra::text_between(c.text, c.left, c.right, &matches, true);
        EXPECT_EQ(matches, c.expected);
        // Collecting all matches doesn't change the return value: it is still the first match, or
        // empty text when there is none.
        EXPECT_EQ(first, c.expected.empty() ? std::string() : c.expected.front());
    }
}

// ---- wrappers --------------------------------------------------------------------------

TEST(Wrappers, EmptyHandlesAndAddressesGiveTheNeutralValue) {
    Handle empty;
    EXPECT_EQ(albarra::interlocked_exchange(nullptr, 5), 0);
    EXPECT_EQ(albarra::interlocked_increment(nullptr), 0);
    EXPECT_FALSE(albarra::wait_for_object(empty, 0));
    // This form has no time limit, so an empty handle has to make it return at once instead of
    // blocking.
    EXPECT_FALSE(albarra::wait_for_object(empty));
    EXPECT_FALSE(albarra::release_mutex(empty));
    EXPECT_FALSE(albarra::resume_thread(empty));
    EXPECT_FALSE(albarra::close_handle(empty));
}

TEST(Wrappers, InterlockedOperationsGiveOldAndNewValuesAndWrap) {
    std::atomic<std::int32_t> value{7};
    // Exchange returns the value from before the change, increment the value after it: 7 becomes 0
    // and reports 7, then 0 becomes 1 and reports 1.
    EXPECT_EQ(albarra::interlocked_exchange(&value, 0), 7);
    EXPECT_EQ(value.load(), 0);
    EXPECT_EQ(albarra::interlocked_increment(&value), 1);
    value = INT32_MAX;
    // Atomic signed arithmetic wraps instead of being undefined, so the largest value plus one is
    // the smallest.
    EXPECT_EQ(albarra::interlocked_increment(&value), INT32_MIN);

    value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) albarra::interlocked_increment(&value);
        });
    for (auto& t : threads) t.join();
    // 4 threads times 1000 increments; a lost update would make the sum smaller.
    EXPECT_EQ(value.load(), 4000);
}

TEST(Wrappers, MutexHandleIsOwnedByItsThreadAndCloseEmptiesTheVariable) {
    Handle mutex = albarra::create_mutex(true);
    ASSERT_TRUE(mutex);
    // Both start as true, the opposite of what is expected, so the checks depend on the thread
    // having written them.
    bool other_took = true, other_released = true;
    std::thread([&] {
        other_took = albarra::wait_for_object(mutex, 10);
        other_released = albarra::release_mutex(mutex);
    }).join();
    EXPECT_FALSE(other_took);
    EXPECT_FALSE(other_released);
    // Created owned with a single entry, so the first release succeeds and the second has nothing
    // to give back.
    EXPECT_TRUE(albarra::release_mutex(mutex));
    EXPECT_FALSE(albarra::release_mutex(mutex));
    EXPECT_FALSE(albarra::resume_thread(mutex));  // not a thread
    EXPECT_TRUE(albarra::close_handle(mutex));
    EXPECT_FALSE(mutex);
}

// ---- start_thread ----------------------------------------------------------------------

std::atomic<int> g_runs{0};
// Returns its parameter as the exit code, so one number proves both that the parameter arrived and
// that the code came back.
std::uint32_t count_and_return(std::intptr_t parameter) {
    g_runs.fetch_add(1);
    return static_cast<std::uint32_t>(parameter);
}

// Waits on the manual-reset event passed as parameter.
std::uint32_t wait_for_gate(std::intptr_t parameter) {
    // The parameter is an event's address passed as an integer. The thread owns no share of the
    // event, so the caller must keep it alive until this wait has returned.
    reinterpret_cast<platform::sys::Event*>(parameter)->wait(platform::sys::kInfinite);
    return 9;
}

// Counts after the gate, so a raised counter means that the thread got past the wait and did not
// merely start.
std::uint32_t wait_then_count(std::intptr_t parameter) {
    wait_for_gate(parameter);
    return count_and_return(0);
}

// Writes to the fake window five times, each write waiting for the waiter's pump.
std::atomic<int> g_window_writes{0};
// Blocks at each write until another thread pumps the window; a caller that waits for this thread
// without pumping would hang. The exit code 3 confirms that all five writes returned.
std::uint32_t write_to_window(std::intptr_t) {
    for (int i = 0; i < 5; ++i) g_gui->call([] { g_window_writes.fetch_add(1); });
    return 3;
}

using StartThread = WithFakePump;

TEST_F(StartThread, CompletedWaitsStoreTheExitCodeAndCloseTheHandle) {
    struct Case {
        const char* name;
        bool pump;
        std::optional<std::int64_t> limit;
    };
    // The limit of 10 s is far longer than the routine needs, and the negative limit must let the
    // wait complete as well.
    const Case cases[] = {
        {"plain, no limit", false, std::nullopt}, {"plain, limit", false, 10'000},
        {"plain, negative limit", false, -1},     {"pumping, no limit", true, std::nullopt},
        {"pumping, limit", true, 10'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle = albarra::create_mutex(false);  // a stale value that must go
        std::uint32_t code = 0;
        std::uint64_t id = 0;
        albarra::StartThreadOptions options;
        options.parameter = 1234;
        options.handle_out = &handle;
        options.wait = true;
        options.time_limit_ms = c.limit;
        options.pump = c.pump;
        options.exit_code_out = &code;
        options.thread_id_out = &id;
        EXPECT_TRUE(albarra::start_thread(&count_and_return, options));
        // The routine returns its parameter, so 1234 has gone into the thread and come back as its
        // exit code.
        EXPECT_EQ(code, 1234u);
        // After a completed wait the thread's handle is closed and the variable emptied, which
        // also removes the old mutex.
        EXPECT_FALSE(handle);
        EXPECT_NE(id, 0u);
    }
}

TEST_F(StartThread, WithoutAWaitTheHandleIsHandedOutOrClosed) {
    g_runs = 0;
    Handle handle;
    albarra::StartThreadOptions options;
    options.parameter = 5;
    options.handle_out = &handle;
    // Without a wait, success means that the thread was started, and the caller now has the handle
    // to wait on.
    ASSERT_TRUE(albarra::start_thread(&count_and_return, options));
    ASSERT_TRUE(handle);
    EXPECT_TRUE(albarra::wait_for_object(handle));
    EXPECT_EQ(g_runs.load(), 1);

    // No handle variable: the handle is closed and the thread still runs to its end.
    static platform::sys::Event* const gate =
        new platform::sys::Event(true, false);  // outlives the thread
    g_runs = 0;
    albarra::StartThreadOptions detached;
    detached.parameter = reinterpret_cast<std::intptr_t>(gate);
    ASSERT_TRUE(albarra::start_thread(&wait_then_count, detached));
    // Still 0 because the thread is held at the gate, although its handle is already closed.
    EXPECT_EQ(g_runs.load(), 0);
    // With no handle to wait on, the counter is polled as the sign that the thread has got
    // through.
    gate->set();
    while (g_runs.load() < 1) std::this_thread::yield();
    EXPECT_EQ(g_pumps.load(), 0);  // nothing waited
}

TEST_F(StartThread, PumpingWaitWithALimitMakesTheRemainderThenAtMostItsSlices) {
    struct Case {
        std::int64_t limit;
        int slices;  // limit div 15: one pump before each
    };
    // The remainder is waited first, then the slices with a pump before each. For 100 that is 10
    // ms and then 6 times 15 ms, so 6 pumps; for 14 the remainder is everything and nothing is
    // pumped.
    const Case cases[] = {{100, 6}, {14, 0}, {15, 1}, {0, 0}, {45, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        g_pumps = 0;
        auto gate = platform::sys::Event::create(true, false);
        Handle handle;
        // A value the routine can't return, so an unwanted write to it would show.
        std::uint32_t code = 77;
        albarra::StartThreadOptions options;
        options.parameter = reinterpret_cast<std::intptr_t>(gate.get());
        options.handle_out = &handle;
        options.wait = true;
        options.pump = true;
        options.time_limit_ms = c.limit;
        options.exit_code_out = &code;
        const auto start = Clock::now();
        // True reports that the thread was started, not that it finished within the limit.
        EXPECT_TRUE(albarra::start_thread(&wait_for_gate, options));
        EXPECT_GE(ms_since(start), c.limit);
        // The count is exact because the gate stays closed: the thread can't end early and cut
        // slices off.
        EXPECT_EQ(g_pumps.load(), c.slices);
        EXPECT_EQ(code, 77u);  // no exit code after a timed-out wait
        ASSERT_TRUE(handle);   // timed out: the handle is handed out
        gate->set();
        // The thread uses the gate through a bare address, so it must finish before this round's
        // event is destroyed.
        EXPECT_TRUE(albarra::wait_for_object(handle));
    }
}

TEST_F(StartThread, PumpingWaitLetsAThreadThatWritesToTheWindowFinish) {
    g_window_writes = 0;
    std::uint32_t code = 0;
    albarra::StartThreadOptions options;
    options.wait = true;
    // Needed for the test to end at all: the worker's writes complete through this thread's pumps,
    // so a plain wait would block both.
    options.pump = true;
    options.exit_code_out = &code;
    ASSERT_TRUE(albarra::start_thread(&write_to_window, options));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(g_window_writes.load(), 5);
}

TEST_F(StartThread, SuspendedThreadIsNeverWaitedForAndRunsOnResume) {
    g_runs = 0;
    Handle handle;
    albarra::StartThreadOptions options;
    options.handle_out = &handle;
    options.suspended = true;
    options.wait = true;  // ignored for a suspended thread
    options.pump = true;
    ASSERT_TRUE(albarra::start_thread(&count_and_return, options));
    ASSERT_TRUE(handle);
    // No pump ran, so the start returned without entering its waiting loop, which could not have
    // ended for a suspended thread.
    EXPECT_EQ(g_pumps.load(), 0);
    // The handle is valid but unsignalled, because the body has not been allowed to run.
    EXPECT_FALSE(albarra::wait_for_object(handle, 20));
    EXPECT_EQ(g_runs.load(), 0);
    EXPECT_TRUE(albarra::resume_thread(handle));
    EXPECT_TRUE(albarra::wait_for_object(handle));
    EXPECT_EQ(g_runs.load(), 1);
}

TEST_F(StartThread, NoRoutineFailsAndEmptiesTheHandleVariable) {
    // Starts with a live handle, so the test can see that a failed start empties the variable too.
    Handle handle = albarra::create_mutex(false);
    albarra::StartThreadOptions options;
    options.handle_out = &handle;
    EXPECT_FALSE(albarra::start_thread(nullptr, options));
    EXPECT_FALSE(handle);
}

TEST_F(StartThread, GivenStackSizesStillStartTheThread) {
    // One size below the minimum, one equal to it, one between two multiples of 4096 and one
    // large. By the rounding rule, 100 becomes 8192 and 20000 becomes 16384.
    for (std::int64_t size :
         {std::int64_t{100}, std::int64_t{8192}, std::int64_t{20000}, std::int64_t{1} << 20}) {
        std::uint32_t code = 0;
        albarra::StartThreadOptions options;
        options.parameter = 11;
        options.wait = true;
        options.stack_size = size;
        options.exit_code_out = &code;
        EXPECT_TRUE(albarra::start_thread(&count_and_return, options)) << size;
        EXPECT_EQ(code, 11u) << size;
    }
}

// ---- delay_pumping ---------------------------------------------------------------------

using DelayPumping = WithFakePump;

TEST_F(DelayPumping, NeverReturnsEarlyAndPumpsOncePerSlice) {
    struct Case {
        std::int64_t ms;
        int min_pumps, max_pumps;
    };
    // The upper bounds follow from 15 ms slices: 500 is 33 slices and a rest of 5, so 34 pumps.
    // The lower bound is 1 because one sleep may overshoot so far that no time is left for another
    // slice.
    const Case cases[] = {
        {0, 1, 1},    {10, 1, 1}, {14, 1, 1},
        {15, 1, 1},   {44, 1, 3},  // 2 slices of 15, then 14 more when time is left
        {45, 1, 3},                // 3 slices, no remainder
        {500, 1, 34},              // at most 33 slices and one of 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        g_pumps = 0;
        take_pump_times();
        const auto start = Clock::now();
        albarra::delay_pumping(c.ms);
        EXPECT_GE(ms_since(start), c.ms);
        EXPECT_GE(g_pumps.load(), c.min_pumps);
        EXPECT_LE(g_pumps.load(), c.max_pumps);
    }
}

// A long wait keeps handling events all along, not once at its end.
TEST_F(DelayPumping, LongWaitHandlesEventsThroughout) {
    // Clears times recorded by earlier tests; they would lie before the start and spoil the gaps
    // measured below.
    take_pump_times();
    const auto start = Clock::now();
    albarra::delay_pumping(500);
    const auto end = Clock::now();
    const std::vector<Clock::time_point> times = take_pump_times();
    // 15 ms slices give 34 pumps; a loaded machine sleeps longer and gives fewer.
    ASSERT_GE(times.size(), 8u);
    // The start counts as the first reference point and the end is compared with the last pump, so
    // a long silence at either edge is caught as well as one in the middle.
    auto before = start;
    for (const Clock::time_point t : times) {
        EXPECT_LT(t - before, std::chrono::milliseconds(150)) << "no events handled for a while";
        before = t;
    }
    EXPECT_LT(end - times.back(), std::chrono::milliseconds(150));
}

TEST_F(DelayPumping, HandlesWindowWritesOfAWorkerWhileItWaits) {
    g_window_writes = 0;
    Handle handle;
    albarra::StartThreadOptions options;
    options.handle_out = &handle;
    ASSERT_TRUE(albarra::start_thread(&write_to_window, options));
    // The worker needs five pumps; each delay gives at least one.
    for (int i = 0; i < 1000 && !albarra::wait_for_object(handle, 0); ++i)
        albarra::delay_pumping(15);
    // Probed again because the loop also ends after 1000 rounds, so a stuck worker becomes a
    // failure instead of a hang.
    EXPECT_TRUE(albarra::wait_for_object(handle, 0));
    EXPECT_EQ(g_window_writes.load(), 5);
}

TEST(ProcessEvents, WithoutAPumpOrAWindowItReturnsAtOnce) {
    albarra::set_event_pump(&counting_pump);
    // Passing null has to undo the earlier registration, which the pump counter confirms at the
    // end.
    albarra::set_event_pump(nullptr);  // the pump set before is no longer called
    g_pumps = 0;
    const auto timed = [] {
        const auto start = Clock::now();
        albarra::process_events();  // the runtime's: nothing to do without an application
        return ms_since(start);
    };
    EXPECT_LT(timed(), 100);
    // Stays negative if the worker never stores a time, which the lower bound then reports.
    std::int64_t on_worker = -1;
    std::thread([&] { on_worker = timed(); }).join();
    EXPECT_GE(on_worker, 0);
    EXPECT_LT(on_worker, 100);
    EXPECT_EQ(g_pumps.load(), 0);
}

}  // namespace
