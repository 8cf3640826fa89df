/*
 * Runs queued routines on a fixed set of threads that block on one completion port. create starts
 * the workers and waits until they report themselves alive; post packs a routine and its two
 * numbers into a packet, which a worker unpacks and runs. destroy moves the state from running to
 * stopping and posts quit packets, and the last worker to leave sets it to not running. Each
 * worker captures the shared handle, which keeps the record alive until that worker is done.
 */
#include "downloader/threads/worker_pool.h"

#include <chrono>
#include <limits>

#include "downloader/threads/utilities.h"

namespace albarra {
namespace {

namespace sys = platform::sys;
using Clock = std::chrono::steady_clock;

// Sits in the packet field that otherwise carries the routine's address; a worker recognises a
// quit by this field alone.
constexpr std::uintptr_t kQuitPointer = static_cast<std::uintptr_t>(-2);
constexpr sys::CompletionPacket kQuitPacket{0xFFFFFFFFu, static_cast<std::uintptr_t>(-1),
                                            kQuitPointer};
constexpr std::int64_t kEventSliceMs = 20;

std::int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

void init_pool_module() {}

// The event merely shortens the pause. Callers decide by reading the counters or the state again,
// so a missed signal costs one slice and no more.
void WorkerPool::wait_on_event_slice() {
    if (startup_event_)
        startup_event_->wait(kEventSliceMs);
    else
        sys::sleep_ms(1);
}

void WorkerPool::post_quit_packets(int count, bool pump) {
    for (int i = 1; i <= count; ++i) {
        port_->post(kQuitPacket);
        if (pump && i % 100 == 0) process_events();
    }
}

WorkerPool::Handle WorkerPool::create(std::optional<int> threads, bool pump,
                                      std::optional<std::int64_t> stack_size) {
    Handle pool;
    try {
        // The constructor is private, which rules out make_shared; a failed allocation becomes an
        // empty handle.
        pool.reset(new WorkerPool);
    } catch (...) {
        return nullptr;
    }
    const int wanted = threads ? std::max(1, *threads) : 5;
    const auto stack = static_cast<std::size_t>(thread_stack_size(stack_size));
    pool->port_ = sys::CompletionPort::create();
    if (!pool->port_) return nullptr;
    pool->accepting_ = 1;
    pool->startup_event_ = sys::Event::create(false, false);

    int started = 0;
    int failures_in_a_row = 0;
    // Five failed starts in a row end the attempts; the pool then goes on with the workers it has.
    for (int attempt = 0; attempt < wanted && failures_in_a_row < 5; ++attempt) {
        // Counted before the start, because a quick worker may lower the count before start even
        // returns.
        pool->worker_holders_.fetch_add(1);
        // The worker's copy of the handle is its hold on the record.
        if (sys::Thread::start([pool] { return worker(pool); }, false, stack)) {
            ++started;
            failures_in_a_row = 0;
        } else {
            pool->worker_holders_.fetch_sub(1);
            ++failures_in_a_row;
        }
        if (pump) process_events();
    }
    pool->started_threads_ = started;

    if (started > 0) {
        const Clock::time_point begin = Clock::now();
        const std::int64_t limit = std::int64_t{started} * 10 + 1000;
        // With 5 started workers this lasts at most about 1050 ms. After that a single live worker
        // is enough for the pool to be handed out.
        while (pool->live_threads_.load() != started && elapsed_ms(begin) < limit) {
            pool->wait_on_event_slice();
            if (pump) process_events();
        }
    }
    if (pool->live_threads_.load() == 0) {
        // Workers that start late end at their first packet and drop their holds.
        pool->accepting_ = 0;
        pool->post_quit_packets(started, false);
        return nullptr;
    }
    pool->state_ = kRunning;
    return pool;
}

bool WorkerPool::post(const Handle& pool, PoolRoutine routine, std::int32_t first,
                      std::int32_t second) {
    if (!pool || !routine) return false;
    std::lock_guard lock(pool->post_mutex_);
    if (pool->state_.load() != kRunning) return false;
    // Raised before the packet is posted: a worker may take it at once and lower the count, which
    // would otherwise dip below zero.
    pool->queued_tasks_.fetch_add(1);
    // The second number passes through 32 unsigned bits, so -1 travels as 0xFFFFFFFF without sign
    // extension, and worker turns it back into -1.
    const sys::CompletionPacket packet{
        static_cast<std::uint32_t>(first),
        static_cast<std::uintptr_t>(static_cast<std::uint32_t>(second)),
        reinterpret_cast<std::uintptr_t>(routine)};
    if (pool->port_->post(packet)) return true;
    pool->queued_tasks_.fetch_sub(1);
    return false;
}

void WorkerPool::run_task(PoolRoutine routine, std::int32_t first, std::int32_t second) {
    // A task that throws must not take its worker (and the counters) with it.
    try {
        routine(first, second);
    } catch (...) {
    }
}

std::uint32_t WorkerPool::worker(const Handle& pool) {
    // Raised before the event is set, so that create, woken by it, already finds this worker
    // counted.
    pool->live_threads_.fetch_add(1);
    if (pool->startup_event_) pool->startup_event_->set();
    for (;;) {
        sys::CompletionPacket packet;
        if (pool->port_->get(packet) != sys::WaitResult::signalled) break;
        // Taken but not run once the pool stops accepting, task or not.
        if (pool->accepting_.load() != 1 || packet.overlapped == kQuitPointer) break;
        // Busy goes up before queued goes down: a task being taken is briefly in both counts
        // rather than in neither.
        pool->busy_threads_.fetch_add(1);
        pool->queued_tasks_.fetch_sub(1);
        run_task(reinterpret_cast<PoolRoutine>(packet.overlapped),
                 static_cast<std::int32_t>(packet.byte_count),
                 static_cast<std::int32_t>(static_cast<std::uint32_t>(packet.key)));
        pool->busy_threads_.fetch_sub(1);
    }
    // fetch_sub returns the old value, so 1 means this was the last worker. The state changes
    // after the counters are cleared, so a destroy that sees it also sees them at zero.
    if (pool->live_threads_.fetch_sub(1) == 1) {
        pool->accepting_ = 0;
        pool->busy_threads_ = 0;
        pool->queued_tasks_ = 0;
        pool->state_ = kNotRunning;
        if (pool->startup_event_) pool->startup_event_->set();
    }
    pool->worker_holders_.fetch_sub(1);
    return 0;
}

int WorkerPool::destroy(const Handle& pool, int mode, std::int64_t limit_ms, bool pump) {
    if (!pool) return 0;
    std::int32_t old_state = kRunning;
    {
        std::lock_guard lock(pool->post_mutex_);
        // On failure the exchange stores the state it found in old_state. Of several callers just
        // one sees kRunning and carries out the stop.
        pool->state_.compare_exchange_strong(old_state, kStopping);
    }
    if (old_state == kNotRunning) return 1;
    if (old_state != kRunning) return 0;
    if (mode < kDropAndWait || mode > kRunAndReturn) mode = kDropAndWait;
    // This call's hold in every mode: the last worker may end while the quits are posted.
    const Handle hold = pool;
    // In the running modes accepting_ stays 1, so tasks queued ahead of the quit packets still
    // run.
    if (mode == kDropAndWait || mode == kDropAndReturn) hold->accepting_ = 0;
    // Counts holders rather than live threads, so a worker that has started but not yet reported
    // itself gets its quit packet too. One each is enough, as a worker ends at the first it takes.
    hold->post_quit_packets(hold->worker_holders_.load(), pump);
    if (mode == kDropAndReturn || mode == kRunAndReturn) return 1;

    const Clock::time_point begin = Clock::now();
    while (hold->state_.load() == kStopping) {
        // A limit of 0 or less waits without end. Giving up leaves the state at kStopping until
        // the last worker changes it.
        if (limit_ms > 0 && elapsed_ms(begin) > limit_ms) return 0;
        hold->wait_on_event_slice();
        if (pump) process_events();
    }
    return 1;
}

}  // namespace albarra
