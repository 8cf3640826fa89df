#pragma once
// WorkerPool: a fixed set of worker threads taking tasks, in the order posted, from one
// completion port. A task is a routine of two 32-bit integers; any free worker runs it, and
// a running task is never interrupted. The record lives as long as a handle or a worker
// holds it, so stopping in any mode never frees it under a worker or the stopping call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/system/sync.h"

namespace albarra {

using PoolRoutine = void (*)(std::int32_t first, std::int32_t second);

// Stop modes of WorkerPool::destroy.
enum PoolStopMode : int {
    kDropAndWait = 0,  // queued tasks dropped: each worker ends at the next packet it takes
    kRunAndWait = 1,   // queued tasks run before the workers end
    kDropAndReturn = 2,
    kRunAndReturn = 3,
};

class WorkerPool {
  public:
    using Handle = std::shared_ptr<WorkerPool>;

    // Record states.
    static constexpr std::int32_t kNotRunning = 0;
    static constexpr std::int32_t kRunning = 1;
    static constexpr std::int32_t kStopping = 3;

    // threads: default 5, below 1 -> 1. pump: handle window messages while it waits for the
    // workers to come alive. stack_size: thread_stack_size's rule. Empty on failure (no
    // port, or no worker came alive within started x 10 + 1000 ms).
    static Handle create(std::optional<int> threads = std::nullopt, bool pump = false,
                         std::optional<std::int64_t> stack_size = std::nullopt);
    // True when the task was queued; false for an empty pool or routine, or a pool not
    // running. A task accepted before a stop in a running mode (1, 3) is run.
    static bool post(const Handle& pool, PoolRoutine routine, std::int32_t first,
                     std::int32_t second);
    // mode outside 0..3 -> 0; limit_ms > 0 bounds the wait of modes 0 and 1; pump: handle
    // window messages while it waits. 1: stopped (modes 2, 3: stop started; also a pool that
    // was not running). 0: empty pool, already stopping, or the limit passed (the workers
    // still end on their own).
    static int destroy(const Handle& pool, int mode = kDropAndWait, std::int64_t limit_ms = 0,
                       bool pump = false);

    // Views of the record (for the program's own checks and tests).
    std::int32_t state() const { return state_.load(); }
    bool accepting() const { return accepting_.load() == 1; }
    std::int32_t live_threads() const { return live_threads_.load(); }
    std::int32_t busy_threads() const { return busy_threads_.load(); }
    std::int32_t queued_tasks() const { return queued_tasks_.load(); }
    std::int32_t started_threads() const { return started_threads_; }

  private:
    WorkerPool() = default;
    static std::uint32_t worker(const Handle& pool);
    static void run_task(PoolRoutine routine, std::int32_t first, std::int32_t second);
    void post_quit_packets(int count, bool pump);
    void wait_on_event_slice();

    std::atomic<std::int32_t> state_{kNotRunning};
    std::shared_ptr<platform::sys::CompletionPort> port_;
    std::atomic<std::int32_t> accepting_{0};
    std::atomic<std::int32_t> live_threads_{0};
    std::atomic<std::int32_t> busy_threads_{0};
    std::atomic<std::int32_t> queued_tasks_{0};
    std::shared_ptr<platform::sys::Event> startup_event_;
    // Workers that still hold the record (from their start attempt to their end).
    std::atomic<std::int32_t> worker_holders_{0};
    std::int32_t started_threads_ = 0;  // written by create before the pool is handed out
    // Orders posts against the start of a stop, so no task lands behind the quit packets.
    std::mutex post_mutex_;
};

// Kept for the program's start-up order; the pool allocates from the C++ heap.
void init_pool_module();

}  // namespace albarra
