#pragma once
// The program's thread slots 1..5: each holds the handle of the latest thread started into
// it. A thread that a later start replaces while it still runs stays tracked, so the stop
// at exit waits for it too. Safe to use from any thread.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "downloader/threads/utilities.h"

namespace albarra {

class ThreadSlots {
  public:
    static constexpr int kFirst = 1;
    static constexpr int kLast = 5;

    // start_thread(routine, parameter, no suspend, no wait, default stack) into the slot.
    // False for a slot outside 1..5 or when the thread could not start (the slot is then
    // empty; a replaced thread that still runs stays tracked).
    bool start(int slot, ThreadRoutine routine, std::intptr_t parameter = 0);
    Handle handle(int slot) const;  // empty for an empty or invalid slot
    // Threads held: slot handles plus replaced threads still running.
    std::size_t tracked() const;

    // For slots 1..5 in order, then the replaced threads: waits for each thread while
    // handling window messages (process_events every 15 ms), closes its handle and empties
    // its place. A start made meanwhile (from a handler that ran inside the wait) is waited
    // for too. With a limit (ms, negative = none): false when it passed; the threads that
    // still run stay tracked.
    bool wait_all(std::int64_t time_limit_ms = platform::sys::kInfinite);

  private:
    Handle next_to_wait_for_locked() const;

    mutable std::mutex mutex_;
    Handle slots_[kLast + 1];
    std::vector<Handle> replaced_;
};

}  // namespace albarra
