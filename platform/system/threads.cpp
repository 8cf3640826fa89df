/*
 * Counts detached threads so that the program can wait for them, and builds a recursive lock from
 * a mutex, an owner and a depth. start_thread() raises the shared count, and the new thread lowers
 * it after its routine returns, which wakes wait_for_threads(). One mutex guards the count.
 */
#include <chrono>
#include <system_error>

#include "platform/system/system.h"

namespace platform::sys {
namespace {

// Threads of start_thread that have not returned yet.
struct ThreadCount {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
};

ThreadCount& thread_count() {
    // Never destroyed: detached threads may still finish while static objects are destroyed.
    static ThreadCount* count = new ThreadCount;
    return *count;
}

void thread_finished() {
    ThreadCount& c = thread_count();
    std::lock_guard lock(c.mutex);
    --c.running;
    c.changed.notify_all();
}

}  // namespace

bool start_thread(ThreadRoutine routine, std::intptr_t argument) {
    if (!routine) return false;
    ThreadCount& c = thread_count();
    {
        std::lock_guard lock(c.mutex);
        // Counted before the thread is created, so a wait that starts right after this call cannot
        // see 0 too early; the catch block takes the count back.
        ++c.running;
    }
    try {
        std::thread([routine, argument] {
            routine(argument);
            thread_finished();
        }).detach();
    } catch (const std::system_error&) {
        thread_finished();
        return false;
    }
    return true;
}

std::size_t running_thread_count() {
    ThreadCount& c = thread_count();
    std::lock_guard lock(c.mutex);
    return c.running;
}

bool wait_for_threads(int timeout_ms, const std::function<void()>& pump) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    ThreadCount& c = thread_count();
    for (;;) {
        {
            std::unique_lock lock(c.mutex);
            // Short slices while pumping, so the GUI thread keeps handling its events.
            const auto slice =
                pump ? std::chrono::milliseconds(10) : std::chrono::milliseconds(100);
            auto until = clock::now() + slice;
            // Without a pump, a limit of 250 ms gives waits of about 100, 100 and 50 ms.
            if (timeout_ms >= 0 && until > deadline) until = deadline;
            c.changed.wait_until(lock, until, [&] { return c.running == 0; });
            if (c.running == 0) return true;
        }
        if (timeout_ms >= 0 && clock::now() >= deadline) return false;
        // Called with the mutex released, so finishing threads can lower the count meanwhile.
        if (pump) pump();
    }
}

void CriticalSection::enter() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return depth_ == 0 || owner_ == me; });
    owner_ = me;
    ++depth_;
}

void CriticalSection::leave() {
    std::lock_guard lock(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        // Waking one waiter is enough, since the freed section can have only one new owner.
        released_.notify_one();
    }
}

}  // namespace platform::sys
