/*
 * Wraps the platform's threads, waits and mutexes in functions that report failure by their return
 * value, and adds a search for text between delimiters. The pumping waits alternate a short block
 * with process_events, which calls the pump set through set_event_pump or else the runtime's own
 * handler. That atomic pointer is the one piece of state shared here. Handles are shared pointers,
 * so closing one merely drops a reference.
 */
#include "downloader/threads/utilities.h"

#include <chrono>

#include "platform/runtime/runtime.h"
#include "platform/text/text.h"

namespace albarra {
namespace {

namespace sys = platform::sys;
using Clock = std::chrono::steady_clock;

// The longest single block in a pumping wait, and so the longest time window messages go unhandled
// between two pump calls, apart from what the handlers take.
constexpr std::int64_t kSliceMs = 15;

std::atomic<EventPump> g_event_pump{nullptr};

bool ended(sys::WaitResult result) { return result == sys::WaitResult::signalled; }

}  // namespace

// For example 5000 becomes 8192, and 20000 becomes 20000 - 3616 = 16384.
std::int64_t thread_stack_size(std::optional<std::int64_t> given) {
    if (!given || *given <= 0) return 0;
    const std::int64_t s = *given;
    if (s < 8192) return 8192;
    return s - s % 4096;
}

void process_events() {
    // Loaded once into a local, so a pump removed by another thread between test and call cannot
    // lead to a null call.
    if (EventPump pump = g_event_pump.load(std::memory_order_acquire))
        pump();
    else
        platform::ui::process_pending_events();
}

void set_event_pump(EventPump pump) { g_event_pump.store(pump, std::memory_order_release); }

bool start_thread(ThreadRoutine routine, const StartThreadOptions& options) {
    // Emptied first, so every later return that hands out nothing leaves it empty.
    if (options.handle_out) options.handle_out->reset();
    if (!routine) return false;
    const std::intptr_t parameter = options.parameter;
    // Routine and parameter are captured by value, since the caller's options may be gone when the
    // thread runs.
    std::shared_ptr<sys::Thread> thread =
        sys::Thread::start([routine, parameter] { return routine(parameter); }, options.suspended,
                           static_cast<std::size_t>(thread_stack_size(options.stack_size)));
    if (!thread) return false;
    if (options.thread_id_out) *options.thread_id_out = thread->id();

    // A suspended thread cannot end before it is resumed, so waiting here could block for good.
    if (options.wait && !options.suspended) {
        const bool limited = options.time_limit_ms && *options.time_limit_ms >= 0;
        sys::WaitResult result;
        if (!options.pump) {
            result = thread->wait(limited ? *options.time_limit_ms : sys::kInfinite);
        } else if (!limited) {
            while ((result = thread->wait(kSliceMs)) == sys::WaitResult::timed_out)
                process_events();
        } else {
            const std::int64_t limit = *options.time_limit_ms;
            // The odd part goes first, leaving whole slices: a limit of 100 waits 10 ms, then at
            // most 6 slices of 15 ms. A limit of 0 is a single poll.
            result = thread->wait(limit % kSliceMs);
            for (std::int64_t slice = 0;
                 slice < limit / kSliceMs && result == sys::WaitResult::timed_out; ++slice) {
                process_events();
                result = thread->wait(kSliceMs);
            }
        }
        if (ended(result)) {
            if (options.exit_code_out) *options.exit_code_out = thread->exit_code().value_or(0);
            return true;  // the handle is closed; handle_out stays empty
        }
        if (result == sys::WaitResult::failed) return false;
    }
    // Without handle_out the local reference goes at return, and the thread runs on by itself.
    if (options.handle_out) *options.handle_out = std::move(thread);
    return true;
}

// Even a delay of 0 handles pending messages once. A delay of 50 ms makes three slices and a rest
// of 5 ms; time spent in handlers counts too, so slow handlers reduce the number of sleeps.
void delay_pumping(std::int64_t milliseconds) {
    if (milliseconds < kSliceMs) {
        sys::sleep_ms(milliseconds);
        process_events();
        return;
    }
    const Clock::time_point start = Clock::now();
    const auto wanted = std::chrono::milliseconds(milliseconds);
    const std::int64_t slices = milliseconds / kSliceMs;
    const std::int64_t rest = milliseconds % kSliceMs;
    // The slice count bounds the loop even if the clock misbehaves.
    for (std::int64_t made = 0; made < slices && Clock::now() - start < wanted; ++made) {
        sys::sleep_ms(kSliceMs);
        process_events();
    }
    if (Clock::now() - start < wanted && rest > 0) {
        sys::sleep_ms(rest);
        process_events();
    }
}

// Positions are 1-based, hence the -1 at substr. In "a[b[c]d" with "[" and "]", c is 2, s is 3, e
// is 6 and g is 4; the second "[" lies between, so start is 5 and the match is "c".
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         std::vector<std::string>* matches, bool all) {
    using platform::text::find_text;
    std::vector<std::string> local;
    std::vector<std::string>& found = matches ? *matches : local;
    found.clear();
    const int left_length = static_cast<int>(left.size());
    const int right_length = static_cast<int>(right.size());
    int from = 1;
    int last = 0;
    for (;;) {
        const int c = find_text(text, left, from);
        // A match must begin beyond the last right delimiter, so the search advances each round
        // and ends even when the right delimiter is empty.
        if (c == -1 || c <= last) break;
        const int s = c + left_length;
        const int e = find_text(text, right, s);
        // Also covers -1, when no right delimiter follows.
        if (e <= c) break;
        const int g = find_text(text, left, s);
        const int start = (c < g && g < e) ? g + left_length : s;
        // Delimiters that overlap can put the start past the end: that match is empty.
        found.emplace_back(start < e ? text.substr(static_cast<std::size_t>(start - 1),
                                                   static_cast<std::size_t>(e - start))
                                     : std::string_view{});
        if (!all) break;
        from = e + right_length;
        last = e;
    }
    return found.empty() ? std::string() : found.front();
}

std::int32_t interlocked_exchange(std::atomic<std::int32_t>* address, std::int32_t value) {
    return address ? address->exchange(value) : 0;
}

// fetch_add returns the old value, hence the added 1. Going through unsigned turns 2147483647 into
// -2147483648 without signed overflow.
std::int32_t interlocked_increment(std::atomic<std::int32_t>* address) {
    if (!address) return 0;
    // Atomic signed arithmetic wraps; the new value is formed the same way.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(address->fetch_add(1)) + 1u);
}

// A time-out and a failed wait both give false; the caller cannot tell them apart.
bool wait_for_object(const Handle& handle, std::optional<std::int64_t> time_limit_ms) {
    if (!handle) return false;
    return ended(
        handle->wait(time_limit_ms && *time_limit_ms >= 0 ? *time_limit_ms : sys::kInfinite));
}

Handle create_mutex(bool initial_owner, std::string_view name) {
    return sys::Mutex::create(initial_owner, name);
}

bool release_mutex(const Handle& handle) {
    // The cast gives null for an empty handle and for one of another kind, so both end as false.
    auto* mutex = dynamic_cast<sys::Mutex*>(handle.get());
    return mutex && mutex->release();
}

bool resume_thread(const Handle& handle) {
    auto* thread = dynamic_cast<sys::Thread*>(handle.get());
    return thread && thread->resume();
}

bool close_handle(Handle& handle) {
    if (!handle) return false;
    handle.reset();
    return true;
}

}  // namespace albarra
