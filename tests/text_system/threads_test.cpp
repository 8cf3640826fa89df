// Threads on a routine with one integer argument, and critical sections: recursion for the
// owner, exclusion of every other thread, and leave() by a non-owner ignored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/system/system.h"

namespace ps = platform::sys;
using namespace std::chrono_literals;

namespace {

std::atomic<std::intptr_t> g_sum{0};
std::atomic<bool> g_release{false};

void add_argument(std::intptr_t argument) { g_sum += argument; }

void wait_for_release(std::intptr_t) {
    while (!g_release.load()) std::this_thread::sleep_for(1ms);
}

TEST(StartThread, RunsTheRoutineWithItsArgument) {
    g_sum = 0;
    for (std::intptr_t i = 1; i <= 10; ++i) ASSERT_TRUE(ps::start_thread(add_argument, i));
    ASSERT_TRUE(ps::wait_for_threads(-1));
    EXPECT_EQ(g_sum.load(), 55);
    EXPECT_EQ(ps::running_thread_count(), 0u);
    EXPECT_FALSE(ps::start_thread(nullptr, 1));
    EXPECT_EQ(ps::running_thread_count(), 0u);
}

TEST(StartThread, WaitEndsAtTheTimeoutAndPumpsMeanwhile) {
    g_release = false;
    ASSERT_TRUE(ps::start_thread(wait_for_release, 0));
    EXPECT_EQ(ps::running_thread_count(), 1u);
    int pumps = 0;
    EXPECT_FALSE(ps::wait_for_threads(50, [&] { ++pumps; }));
    EXPECT_GT(pumps, 0);
    EXPECT_FALSE(ps::wait_for_threads(0));
    g_release = true;
    EXPECT_TRUE(ps::wait_for_threads(-1, [&] { ++pumps; }));
    EXPECT_EQ(ps::running_thread_count(), 0u);
}

TEST(CriticalSection, OwnerEntersAgainOthersWaitForTheLastLeave) {
    ps::CriticalSection section;
    section.enter();
    section.enter();  // recursive: does not block the owner
    section.enter();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.enter();
        entered = true;
        section.leave();
    });
    section.leave();
    section.leave();
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered.load()) << "entered while the owner still held it once";
    section.leave();
    other.join();
    EXPECT_TRUE(entered.load());
    // Free again for the first thread.
    section.enter();
    section.leave();
}

TEST(CriticalSection, LeaveByANonOwnerIsIgnored) {
    ps::CriticalSection section;
    section.leave();  // not owned by anybody: harmless
    section.enter();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.leave();  // not the owner: must not release the section
        section.enter();
        entered = true;
        section.leave();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered.load()) << "a non-owner's leave released the section";
    section.leave();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(CriticalSection, ExcludesOtherThreads) {
    ps::CriticalSection section;
    long counter = 0;  // plain: only the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                section.enter();
                section.enter();
                const long seen = counter;
                counter = seen + 1;
                section.leave();
                section.leave();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 20000);
}

}  // namespace
