// Waitable objects of platform/system: their signalling rules, the completion port's
// one-packet-one-taker order, threads' lifetime, and waits that keep a pump running.

#include "platform/system/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "fake_gui.h"

namespace sys = platform::sys;
using sys::WaitResult;
using Clock = std::chrono::steady_clock;

namespace {

// Checks events, mutexes, timers, completion ports, threads and the pumping wait with real threads
// and short real delays. A wait of zero serves as a probe of the current state, and on an
// auto-reset object it also uses the signal up, so the order of the probes matters. Blocking cases
// start their threads, signal them and join them before reading the plain results they wrote.
// Durations are checked as lower bounds, because a loaded machine may be late but a wait must not
// end early. Elapsed time is rounded down, so 59.9 ms counts as 59 and fails a bound of 60.
std::int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Event, ResetKindDecidesHowManyWaitsASetLetsThrough) {
    struct Case {
        bool manual;
        bool initially_set;
        std::vector<WaitResult> waits;  // successive wait(0) after creation
    };
    const Case cases[] = {
        {false, false, {WaitResult::timed_out}},
        {false, true, {WaitResult::signalled, WaitResult::timed_out}},
        {true, false, {WaitResult::timed_out}},
        {true, true, {WaitResult::signalled, WaitResult::signalled, WaitResult::signalled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual=" << c.manual << " set=" << c.initially_set);
        auto event = sys::Event::create(c.manual, c.initially_set);
        ASSERT_TRUE(event);
        // Each probe may change what the next one sees. The auto-reset event created set gives
        // signalled and then timed_out, because the first wait consumes the signal, while the
        // manual one gives signalled three times.
        for (WaitResult expected : c.waits) EXPECT_EQ(event->wait(0), expected);
        // Reset has to leave the event unset from either state: the set manual event loses its
        // signal, and on the other rows it changes nothing.
        event->reset();
        EXPECT_EQ(event->wait(0), WaitResult::timed_out);
    }
}

TEST(Event, AutoResetSetReleasesExactlyOneBlockedWaiter) {
    auto event = sys::Event::create(false, false);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // A waiter passes once and ends, so the counter equals the number of threads released
            // so far.
            if (event->wait(sys::kInfinite) == WaitResult::signalled) through.fetch_add(1);
        });
    for (int round = 1; round <= 4; ++round) {
        // One set per round, and the next comes only after this one was taken. Two sets in a row
        // on an auto-reset event would merge into one signal, and a waiter would stay blocked and
        // hang the join.
        event->set();
        while (through.load() < round) std::this_thread::yield();
        // Nobody else got through on the same set, and the event is consumed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The pause above gives a second, wrongly released waiter time to count itself; without it
        // this check could pass too early.
        EXPECT_EQ(through.load(), round);
    }
    for (auto& t : waiters) t.join();
    // Four sets met four waits, so no signal may be left over.
    EXPECT_EQ(event->wait(0), WaitResult::timed_out);
}

TEST(Event, ManualResetSetReleasesEveryWaiter) {
    auto event = sys::Event::create(true, false);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event->wait(sys::kInfinite) == WaitResult::signalled) through.fetch_add(1);
        });
    // There is no need to wait until the threads are blocked: the event stays set, so a thread
    // that reaches its wait later passes as well.
    event->set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(through.load(), 4);
    EXPECT_TRUE(event->is_set());
}

TEST(Mutex, RecursiveForItsOwnerAndClosedToOthers) {
    // The creating thread owns the mutex from the start, which counts as its first entry.
    auto mutex = sys::Mutex::create(true);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(mutex->wait(0), WaitResult::signalled);  // owner enters again
    // Both results start at the opposite of what is expected, so a thread that failed to write
    // them would be noticed.
    WaitResult other = WaitResult::signalled;
    bool other_release = true;
    // The attempt must come from a second thread, since the owner would simply enter again.
    // Joining at once orders its plain writes before the checks below.
    std::thread([&] {
        other = mutex->wait(10);
        other_release = mutex->release();
    }).join();
    EXPECT_EQ(other, WaitResult::timed_out);
    EXPECT_FALSE(other_release);
    // Creation and the later wait made two entries, so two releases succeed and a third finds
    // nothing to release.
    EXPECT_TRUE(mutex->release());
    EXPECT_TRUE(mutex->release());
    EXPECT_FALSE(mutex->release());  // not owned any more
    // With the owner's count back at zero, another thread gets the mutex without waiting. It
    // releases before it ends, so it doesn't finish as the owner.
    std::thread([&] {
        other = mutex->wait(0);
        other_release = mutex->release();
    }).join();
    EXPECT_EQ(other, WaitResult::signalled);
    EXPECT_TRUE(other_release);
}

TEST(Mutex, ExcludesOtherThreadsFromTheGuardedCounter) {
    auto mutex = sys::Mutex::create(false);
    int counter = 0;  // plain on purpose: the sanitizer sees a missing exclusion
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                ASSERT_EQ(mutex->wait(sys::kInfinite), WaitResult::signalled);
                ++counter;
                ASSERT_TRUE(mutex->release());
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads times 500 rounds. Two threads inside at once could lose an increment and leave the
    // sum below 2000.
    EXPECT_EQ(counter, 2000);
}

TEST(Mutex, SameNameGivesTheSameMutexWhileAHandleLives) {
    auto first = sys::Mutex::create(true, "albarra-test");
    // Asking for no ownership has no effect here, because the name already exists and the first
    // creation's ownership stands.
    auto second = sys::Mutex::create(false, "albarra-test");
    auto other = sys::Mutex::create(false, "albarra-other");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_TRUE(second->release());  // the initial ownership of the first creation
    // Both handles have to go, since the name stays bound to the old mutex while one of them
    // lives.
    first.reset();
    second.reset();
    auto again = sys::Mutex::create(false, "albarra-test");
    WaitResult taken = WaitResult::failed;
    // Probed from another thread because a wait by the creating thread would succeed even if that
    // thread owned the mutex.
    std::thread([&] {
        taken = again->wait(0);
        again->release();
    }).join();
    EXPECT_EQ(taken, WaitResult::signalled);  // a fresh, unowned mutex
}

TEST(WaitableTimer, SignalsNoEarlierThanItsDueTime) {
    auto timer = sys::WaitableTimer::create(true);
    EXPECT_EQ(timer->wait(0), WaitResult::timed_out);  // never set
    // Taken before the timer is set, so the measured time covers the whole 60 ms and the lower
    // bound holds.
    const auto start = Clock::now();
    timer->set(60);
    EXPECT_EQ(timer->wait(sys::kInfinite), WaitResult::signalled);
    EXPECT_GE(ms_since(start), 60);
    EXPECT_EQ(timer->wait(0), WaitResult::signalled);  // manual: stays signalled
    timer->set(10'000);                                // setting again clears the signal
    EXPECT_EQ(timer->wait(0), WaitResult::timed_out);
    // Cancelling removes the pending expiry without signalling, so the wait that follows runs into
    // its own limit.
    timer->cancel();
    EXPECT_EQ(timer->wait(30), WaitResult::timed_out);
}

TEST(WaitableTimer, PeriodicSynchronisationTimerLetsOneWaitThroughPerExpiry) {
    auto timer = sys::WaitableTimer::create(false);
    const auto start = Clock::now();
    // First due after 20 ms, then every 20 ms: the third expiry comes no earlier than 20 + 20 + 20
    // = 60 ms, which is the bound checked after the loop.
    timer->set(20, 20);
    for (int expiry = 1; expiry <= 3; ++expiry) {
        ASSERT_EQ(timer->wait(sys::kInfinite), WaitResult::signalled);
        EXPECT_EQ(timer->wait(0), WaitResult::timed_out);  // consumed
    }
    EXPECT_GE(ms_since(start), 60);
    timer->cancel();
}

TEST(CompletionPort, HandsOutPacketsInOrderAndTimesOutWhenEmpty) {
    auto port = sys::CompletionPort::create();
    // The three fields get different values, for example 2, 20 and 200, so a swapped or mixed-up
    // field shows in the comparison.
    for (std::uint32_t i = 1; i <= 5; ++i) ASSERT_TRUE(port->post({i, i * 10, i * 100}));
    EXPECT_EQ(port->queued(), 5u);
    for (std::uint32_t i = 1; i <= 5; ++i) {
        sys::CompletionPacket packet;
        // A limit of zero is enough, because the packets were queued before the first get.
        ASSERT_EQ(port->get(packet, 0), WaitResult::signalled);
        EXPECT_EQ(packet, (sys::CompletionPacket{i, i * 10, i * 100}));
    }
    sys::CompletionPacket packet;
    EXPECT_EQ(port->get(packet, 20), WaitResult::timed_out);
}

TEST(CompletionPort, EveryPacketReachesExactlyOneTaker) {
    auto port = sys::CompletionPort::create();
    constexpr int kProducers = 3, kPerProducer = 400, kTakers = 6;
    std::mutex taken_mutex;
    std::vector<std::uint32_t> taken;
    std::vector<std::thread> threads;
    for (int t = 0; t < kTakers; ++t)
        threads.emplace_back([&] {
            // A taker leaves on a failed get or on key 0. The key decides and not the byte count,
            // since the first data packet also has byte count 0 but carries key 1.
            for (;;) {
                sys::CompletionPacket packet;
                if (port->get(packet) != WaitResult::signalled || packet.key == 0) return;
                std::lock_guard lock(taken_mutex);
                taken.push_back(packet.byte_count);
            }
        });
    std::vector<std::thread> producers;
    // The producer number is captured by value because the loop goes on changing it. Producer 2 at
    // its last step posts 2 * 400 + 399 = 1199, so the numbers run from 0 to 1199 without repeats.
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                port->post({static_cast<std::uint32_t>(p * kPerProducer + i), 1, 0});
        });
    // The producers must be done before the stop packets are posted. Then all data lies ahead of
    // the stops in the queue, and no taker leaves while data is still to come.
    for (auto& t : producers) t.join();
    for (int t = 0; t < kTakers; ++t) port->post({0, 0, 0});  // one stop packet per taker
    for (auto& t : threads) t.join();
    // The size reveals lost packets, and the set built next reveals a packet handed to two takers.
    ASSERT_EQ(taken.size(), std::size_t{kProducers * kPerProducer});
    std::set<std::uint32_t> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), taken.size());
}

TEST(CompletionPort, CloseWakesBlockedTakersAndRefusesPosts) {
    auto port = sys::CompletionPort::create();
    std::atomic<int> failed{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < 3; ++i)
        takers.emplace_back([&] {
            sys::CompletionPacket packet;
            if (port->get(packet) == WaitResult::failed) failed.fetch_add(1);
        });
    // Gives the takers time to block inside get, so that close has waiting threads to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port->close();
    for (auto& t : takers) t.join();
    EXPECT_EQ(failed.load(), 3);
    EXPECT_FALSE(port->post({1, 1, 1}));
}

TEST(Thread, GivesItsExitCodeAndIdOnceFinished) {
    std::atomic<std::uint64_t> seen_id{0};
    // Holds the thread inside its body, so the checks made while it runs don't depend on timing.
    auto gate = sys::Event::create(true, false);
    auto thread = sys::Thread::start([&] {
        seen_id = sys::Thread::current_id();
        gate->wait(sys::kInfinite);
        return 42u;
    });
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->wait(10), WaitResult::timed_out);
    // A running thread has no exit code at all, which is different from a code of 0.
    EXPECT_FALSE(thread->exit_code());
    EXPECT_FALSE(thread->resume());  // not suspended
    gate->set();
    // This wait also keeps the locals alive for the body, which captured them by reference.
    EXPECT_EQ(thread->wait(sys::kInfinite), WaitResult::signalled);
    EXPECT_EQ(thread->exit_code(), 42u);
    EXPECT_EQ(seen_id.load(), thread->id());
    EXPECT_NE(thread->id(), sys::Thread::current_id());
}

TEST(Thread, SuspendedThreadRunsOnlyOnResume) {
    std::atomic<int> runs{0};
    auto thread = sys::Thread::start(
        [&] {
            runs.fetch_add(1);
            return 7u;
        },
        true);
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->wait(30), WaitResult::timed_out);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(thread->resume());
    // A resume succeeds once; after that the thread is no longer suspended and the call reports
    // false.
    EXPECT_FALSE(thread->resume());
    EXPECT_EQ(thread->wait(sys::kInfinite), WaitResult::signalled);
    EXPECT_EQ(runs.load(), 1);

    // Closed without a resume: it never runs.
    auto never = sys::Thread::start(
        [&] {
            runs.fetch_add(1);
            return 0u;
        },
        true);
    never.reset();
    // Leaves time for a wrongly started body to raise the counter from 1 to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, RunsOnAfterItsLastHandleIsDropped) {
    auto gate = sys::Event::create(true, false);
    auto done = sys::Event::create(true, false);
    // The body holds its own copies of the event handles, because it may still be inside set when
    // the test returns and its locals go.
    auto thread = sys::Thread::start([gate, done] {
        gate->wait(sys::kInfinite);
        done->set();
        return 0u;
    });
    ASSERT_TRUE(thread);
    thread.reset();
    gate->set();
    EXPECT_EQ(done->wait(sys::kInfinite), WaitResult::signalled);
}

TEST(Thread, ContainsAThrowingBodyAndHonoursAStackSize) {
    // An exception leaving an ordinary std::thread body would end the process; here it has to turn
    // into an exit code.
    auto thrower = sys::Thread::start([]() -> std::uint32_t { throw 1; });
    ASSERT_TRUE(thrower);
    thrower->wait(sys::kInfinite);
    EXPECT_EQ(thrower->exit_code(), sys::kThreadExceptionExitCode);

    // Sizes below the system minimum are raised to it, odd sizes to whole pages.
    for (std::size_t size : {std::size_t{8192}, std::size_t{100'000}, std::size_t{1} << 20}) {
        auto thread = sys::Thread::start(
            [] {
                // The volatile array makes the thread really use 4096 bytes of its stack. It is
                // zeroed, so the exit code is 0 + 5.
                volatile char buffer[4096] = {};
                return static_cast<std::uint32_t>(buffer[0] + 5);
            },
            false, size);
        ASSERT_TRUE(thread) << size;
        thread->wait(sys::kInfinite);
        EXPECT_EQ(thread->exit_code(), 5u) << size;
    }
    // An empty body is refused with an empty handle, and no thread is started.
    EXPECT_FALSE(sys::Thread::start(nullptr));
}

TEST(WaitPumping, KeepsPumpingSoAWorkerBlockedOnTheWaiterCanFinish) {
    FakeGui gui;
    int written = 0;  // touched only inside pumps, on this thread
    auto thread = sys::Thread::start([&] {
        for (int i = 0; i < 5; ++i) gui.call([&] { ++written; });
        return 0u;
    });
    // A plain wait would deadlock here: the worker waits for a pump of this thread while this
    // thread waits for the worker.
    const auto result = sys::wait_pumping(
        *thread, sys::kInfinite, [&] { gui.pump(); }, 5);
    EXPECT_EQ(result, WaitResult::signalled);
    EXPECT_EQ(written, 5);
    EXPECT_GE(gui.pumps(), 1);
}

TEST(WaitPumping, SignalledObjectReturnsWithoutPumpingAndALimitEndsTheWait) {
    auto set = sys::Event::create(true, true);
    int pumps = 0;
    EXPECT_EQ(sys::wait_pumping(*set, sys::kInfinite, [&] { ++pumps; }), WaitResult::signalled);
    // The object is tested before the first pump, so a wait that is already satisfied runs no
    // events.
    EXPECT_EQ(pumps, 0);

    auto never = sys::Event::create(true, false);
    const auto start = Clock::now();
    EXPECT_EQ(sys::wait_pumping(
                  *never, 50, [&] { ++pumps; }, 10),
              WaitResult::timed_out);
    EXPECT_GE(ms_since(start), 50);
    EXPECT_GE(pumps, 1);
    // A limit of zero makes it a single probe of the unset event.
    EXPECT_EQ(sys::wait_pumping(*never, 0, [&] { ++pumps; }), WaitResult::timed_out);
    // Without a pump it is a plain wait.
    EXPECT_EQ(sys::wait_pumping(*never, 10, {}), WaitResult::timed_out);
}

}  // namespace
