#pragma once
// Thread, wait and text utilities that the album downloader shares. Texts are code page 936
// (GBK) bytes; positions are 1-based. Every routine may run on any thread and never throws.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/sync.h"

namespace albarra {

// A handle of a thread, mutex or other waitable object; empty = no handle.
using Handle = std::shared_ptr<platform::sys::Waitable>;

// The stack size rule of threads and pool workers: not given -> 0 (system default);
// 0 < s < 8192 -> 8192; other sizes are rounded down to a multiple of 4096. A negative
// size is no size: 0.
std::int64_t thread_stack_size(std::optional<std::int64_t> given);

// Handles the calling thread's pending window messages: the runtime's
// process_pending_events unless a pump was set. On a thread without windows it does nothing.
void process_events();
// Replaces the pump (nullptr restores the runtime's). Lets the waits run without a window.
using EventPump = void (*)();
void set_event_pump(EventPump pump);

// A thread routine: one pointer-sized value in, the exit code out.
using ThreadRoutine = std::uint32_t (*)(std::intptr_t parameter);

struct StartThreadOptions {
    std::intptr_t parameter = 0;
    // Receives the handle when it is handed out; emptied when it is not.
    Handle* handle_out = nullptr;
    // The thread is made suspended and never waited for; it runs only once resumed through
    // its handle (a suspended thread whose handle is closed never runs).
    bool suspended = false;
    bool wait = false;                          // wait for the thread to end
    std::optional<std::int64_t> time_limit_ms;  // not given or negative: no limit
    std::uint32_t* exit_code_out = nullptr;     // set after a completed wait
    bool pump = false;                          // process_events while waiting
    std::optional<std::int64_t> stack_size;
    std::uint64_t* thread_id_out = nullptr;
};

// Starts `routine`. With a wait that sees the thread end: stores the exit code, closes the
// handle, empties handle_out and returns true. Otherwise (no wait, or the limit passed) the
// handle goes to handle_out or is closed (the thread runs on). False (handle_out emptied)
// when the thread cannot be made.
// A pumping wait checks every 15 ms; with a limit T it first waits T mod 15 ms, then at most
// T div 15 slices of 15 ms, calling process_events before each slice.
bool start_thread(ThreadRoutine routine, const StartThreadOptions& options = {});

// Waits about `milliseconds` in slices of 15 ms, handling the calling thread's pending
// window messages after each slice; it never returns before the time has passed.
void delay_pumping(std::int64_t milliseconds);

// The bytes between `left` and the next `right` after it. When a second `left` comes before
// that `right`, the match starts after the second one (looked for once only). `matches`
// (when given) receives every match (all = true) or only the first. Case-sensitive; a
// delimiter never matches at the trail byte of a two-byte character. Returns the first
// match or "".
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         std::vector<std::string>* matches = nullptr, bool all = false);

// Thin wrappers; an empty handle or address gives 0 / false.
std::int32_t interlocked_exchange(std::atomic<std::int32_t>* address,
                                  std::int32_t value);                   // old value
std::int32_t interlocked_increment(std::atomic<std::int32_t>* address);  // new value
// True when the object was signalled within the limit (not given or negative: no limit).
bool wait_for_object(const Handle& handle,
                     std::optional<std::int64_t> time_limit_ms = std::nullopt);
// A recursive mutex; named ones are shared within the process.
Handle create_mutex(bool initial_owner, std::string_view name = {});
bool release_mutex(const Handle& handle);  // false when not a mutex or not owned by the caller
// Lets a thread made suspended run; false for anything else.
bool resume_thread(const Handle& handle);
// Drops this handle (the object lives while other handles or its thread hold it) and empties it.
bool close_handle(Handle& handle);

}  // namespace albarra
