/*
 * Starts threads into numbered slots and keeps their handles, so that one call can wait for them
 * all. A start moves a predecessor that still runs to a side list; the wait takes one handle at a
 * time, slots first, and clears it once it is signalled. One mutex guards slots and list, and it
 * is released during a wait.
 */
#include "downloader/threads/slots.h"

#include <algorithm>
#include <chrono>

namespace albarra {
namespace {

// An empty handle counts as finished; for others a zero wait polls without blocking.
bool finished(const Handle& handle) {
    return !handle || handle->wait(0) == platform::sys::WaitResult::signalled;
}

bool valid_slot(int slot) { return slot >= ThreadSlots::kFirst && slot <= ThreadSlots::kLast; }

}  // namespace

bool ThreadSlots::start(int slot, ThreadRoutine routine, std::intptr_t parameter) {
    if (!valid_slot(slot)) return false;
    Handle started;
    StartThreadOptions options;
    options.parameter = parameter;
    options.handle_out = &started;
    const bool ok = start_thread(routine, options);
    std::lock_guard lock(mutex_);
    // Pruned at each start, so repeated restarts of a slot do not pile up ended threads.
    std::erase_if(replaced_, finished);
    // A finished predecessor is simply dropped by the assignment below, which also empties the
    // slot after a failed start.
    if (Handle& previous = slots_[slot]; !finished(previous))
        replaced_.push_back(std::move(previous));
    slots_[slot] = std::move(started);
    return ok;
}

Handle ThreadSlots::handle(int slot) const {
    if (!valid_slot(slot)) return nullptr;
    std::lock_guard lock(mutex_);
    return slots_[slot];
}

std::size_t ThreadSlots::tracked() const {
    std::lock_guard lock(mutex_);
    // A slot counts while it holds a handle, even if its thread has ended.
    std::size_t count = static_cast<std::size_t>(std::count_if(
        std::begin(slots_), std::end(slots_), [](const Handle& h) { return h != nullptr; }));
    return count +
           static_cast<std::size_t>(std::count_if(replaced_.begin(), replaced_.end(),
                                                  [](const Handle& h) { return !finished(h); }));
}

Handle ThreadSlots::next_to_wait_for_locked() const {
    for (int slot = kFirst; slot <= kLast; ++slot)
        if (slots_[slot]) return slots_[slot];
    for (const Handle& handle : replaced_)
        if (handle) return handle;
    return nullptr;
}

bool ThreadSlots::wait_all(std::int64_t time_limit_ms) {
    using Clock = std::chrono::steady_clock;
    const bool limited = time_limit_ms >= 0;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(limited ? time_limit_ms : 0);
    for (;;) {
        Handle next;
        {
            std::lock_guard lock(mutex_);
            next = next_to_wait_for_locked();
        }
        if (!next) return true;
        // Unlocked while waiting: a handler run by the pump may start a thread.
        std::int64_t left = platform::sys::kInfinite;
        if (limited) {
            // Rounded up: 0.4 ms left waits 1 ms instead of becoming a zero wait before the
            // deadline.
            left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left < 0) left = 0;
        }
        const auto result = platform::sys::wait_pumping(*next, left, process_events, 15);
        if (result != platform::sys::WaitResult::signalled) return false;
        std::lock_guard lock(mutex_);
        // Compared by handle, not by slot number: a newer thread may sit in the slot by now and
        // must stay for the next round.
        for (Handle& slot : slots_)
            if (slot == next) slot.reset();
        std::erase(replaced_, next);
    }
}

}  // namespace albarra
