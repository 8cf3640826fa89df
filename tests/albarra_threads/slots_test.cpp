// Thread slots: a restart into a busy slot keeps the earlier thread tracked, and the stop
// waits for every thread while the window keeps handling messages.

#include "downloader/threads/slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_gui.h"

namespace {

using albarra::ThreadSlots;

// Threads of these tests wait at a gate that the test (or the pump) opens.
platform::sys::Event* g_gate = nullptr;
std::atomic<int> g_finished{0};
FakeGui* g_gui = nullptr;
std::atomic<bool> g_open_gate_on_pump{false};
ThreadSlots* g_slots_for_pump = nullptr;  // the pump starts one more thread into slot 4
std::atomic<int> g_pumps{0};

std::uint32_t gated_operation(std::intptr_t writes) {
    g_gate->wait(platform::sys::kInfinite);
    // Like an operation thread's status writes: each waits for the GUI thread.
    for (std::intptr_t i = 0; i < writes; ++i) g_gui->call([] {});
    g_finished.fetch_add(1);
    return 0;
}

void test_pump() {
    g_pumps.fetch_add(1);
    if (g_open_gate_on_pump) g_gate->set();
    if (ThreadSlots* slots = g_slots_for_pump) {
        g_slots_for_pump = nullptr;
        slots->start(4, &gated_operation, 1);
    }
    g_gui->pump();
}

class Slots : public testing::Test {
  protected:
    void SetUp() override {
        gate_ = platform::sys::Event::create(true, false);
        g_gate = gate_.get();
        g_gui = &gui_;
        g_finished = 0;
        g_pumps = 0;
        g_open_gate_on_pump = false;
        g_slots_for_pump = nullptr;
        albarra::set_event_pump(&test_pump);
    }
    void TearDown() override {
        gate_->set();
        slots_.wait_all();  // no thread outlives the gate
        albarra::set_event_pump(nullptr);
        g_gui = nullptr;
    }
    std::shared_ptr<platform::sys::Event> gate_;
    FakeGui gui_;
    ThreadSlots slots_;
};

TEST_F(Slots, OnlySlotsOneToFiveTakeAThread) {
    struct Case {
        int slot;
        bool accepted;
    };
    const Case cases[] = {{0, false}, {1, true}, {3, true}, {5, true}, {6, false}, {-1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(slots_.start(c.slot, &gated_operation, 0), c.accepted) << c.slot;
        EXPECT_EQ(slots_.handle(c.slot) != nullptr, c.accepted) << c.slot;
    }
    EXPECT_EQ(slots_.tracked(), 3u);
    EXPECT_FALSE(slots_.start(2, nullptr));
    EXPECT_FALSE(slots_.handle(2));
}

TEST_F(Slots, RestartIntoABusySlotKeepsWaitingForTheEarlierThread) {
    ASSERT_TRUE(slots_.start(2, &gated_operation, 1));
    const albarra::Handle first = slots_.handle(2);
    ASSERT_TRUE(slots_.start(2, &gated_operation, 1));  // the earlier one still runs
    EXPECT_NE(slots_.handle(2), first);
    EXPECT_EQ(slots_.tracked(), 2u);

    g_open_gate_on_pump = true;
    EXPECT_TRUE(slots_.wait_all());
    EXPECT_EQ(g_finished.load(), 2);  // both bodies ended before the wait returned
    EXPECT_EQ(slots_.tracked(), 0u);
    EXPECT_FALSE(slots_.handle(2));
}

TEST_F(Slots, RestartAfterTheThreadEndedDropsItsHandle) {
    gate_->set();
    ASSERT_TRUE(slots_.start(1, &gated_operation, 0));
    ASSERT_TRUE(albarra::wait_for_object(slots_.handle(1)));
    ASSERT_TRUE(slots_.start(1, &gated_operation, 0));
    EXPECT_EQ(slots_.tracked(), 1u);
}

TEST_F(Slots, StopWaitsForEveryOperationThreadWhileTheirWindowWritesGoThrough) {
    g_open_gate_on_pump = true;
    for (int slot = 1; slot <= 3; ++slot) ASSERT_TRUE(slots_.start(slot, &gated_operation, 3));
    EXPECT_TRUE(slots_.wait_all());
    EXPECT_EQ(g_finished.load(), 3);
    EXPECT_GE(g_pumps.load(), 1);
    for (int slot = 1; slot <= 5; ++slot) EXPECT_FALSE(slots_.handle(slot)) << slot;
}

TEST_F(Slots, ThreadStartedByAHandlerDuringTheStopIsWaitedForToo) {
    g_open_gate_on_pump = true;
    g_slots_for_pump = &slots_;
    ASSERT_TRUE(slots_.start(1, &gated_operation, 1));
    EXPECT_TRUE(slots_.wait_all());
    EXPECT_EQ(g_finished.load(), 2);
    EXPECT_EQ(slots_.tracked(), 0u);
}

TEST_F(Slots, StopWithALimitReportsAThreadThatStillRunsAndKeepsIt) {
    ASSERT_TRUE(slots_.start(3, &gated_operation, 0));
    EXPECT_FALSE(slots_.wait_all(30));
    EXPECT_EQ(slots_.tracked(), 1u);
    EXPECT_TRUE(slots_.handle(3));
    gate_->set();
    EXPECT_TRUE(slots_.wait_all(60'000));
    EXPECT_EQ(slots_.tracked(), 0u);
}

}  // namespace
