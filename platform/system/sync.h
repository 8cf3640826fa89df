#pragma once
// Waitable kernel-like objects for the programs: threads with exit codes, events, mutexes,
// waitable timers, and a completion port (a FIFO packet queue). Objects are owned through
// std::shared_ptr handles; dropping the last handle of a running thread lets it run on.
// Every function may be called from any thread and never throws; failures give false,
// an empty handle or WaitResult::failed.
//
// This module does not know the GUI: a wait that must keep a GUI thread responsive takes
// a pump callback (the caller passes the runtime's process_pending_events).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform::sys {

// A time limit in milliseconds; kInfinite (or any negative value) waits without limit.
inline constexpr std::int64_t kInfinite = -1;

enum class WaitResult { signalled, timed_out, failed };

// Something a thread can wait for. Waiting on a signalled auto-reset object consumes the
// signal (an auto-reset event, a synchronisation timer, a mutex that becomes owned).
class Waitable {
  public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable() = default;

    WaitResult wait(std::int64_t timeout_ms = kInfinite);

  protected:
    using Clock = std::chrono::steady_clock;
    // Called with mutex_ held: true when the object is signalled for the calling thread,
    // taking the signal where the object resets itself.
    virtual bool try_acquire_locked() = 0;
    // Called with mutex_ held: a moment at which the object may become signalled by itself
    // (a timer's due time), so a waiter wakes without a notify.
    virtual std::optional<Clock::time_point> next_change_locked() const { return std::nullopt; }

    std::mutex mutex_;
    std::condition_variable changed_;
};

// Waits for `object` while calling `pump` about every `slice_ms` (like
// MsgWaitForMultipleObjects in a loop). The object is tested before the first pump, so a
// signalled object returns at once. An empty pump makes it a plain wait.
WaitResult wait_pumping(Waitable& object, std::int64_t timeout_ms,
                        const std::function<void()>& pump, std::int64_t slice_ms = 10);

// Sleeps for `milliseconds` (nothing for 0 or less).
void sleep_ms(std::int64_t milliseconds);

// ---- Threads ---------------------------------------------------------------------------

// Exit code of a thread whose body threw (bodies should not throw; this keeps it contained).
inline constexpr std::uint32_t kThreadExceptionExitCode = 0xFFFFFFFFu;

// A thread running `body`; signalled once the body has returned. A suspended thread starts
// only on resume(); one that is never resumed never runs and costs no system thread.
class Thread final : public Waitable, public std::enable_shared_from_this<Thread> {
  public:
    using Body = std::function<std::uint32_t()>;
    // stack_size 0 = the system default; other sizes are raised to the system minimum and
    // rounded up to whole pages. Empty handle when the thread cannot be started.
    static std::shared_ptr<Thread> start(Body body, bool suspended = false,
                                         std::size_t stack_size = 0);
    // The calling thread's id in the same numbering (threads not made here get one too).
    static std::uint64_t current_id();

    // Starts a suspended thread; false when it is not suspended or cannot be started.
    bool resume();
    bool finished();
    // The body's result once finished, else nothing.
    std::optional<std::uint32_t> exit_code();
    // Process-unique, never 0.
    std::uint64_t id() const { return id_; }

  private:
    Thread(Body body, std::size_t stack_size, std::uint64_t id);
    static void* entry(void* self);
    bool launch_locked();
    void run();
    bool try_acquire_locked() override { return finished_; }

    Body body_;
    std::size_t stack_size_;
    std::uint64_t id_;
    bool launched_ = false;
    bool finished_ = false;
    std::uint32_t exit_code_ = 0;
};

// ---- Events, mutexes, timers -----------------------------------------------------------

class Event final : public Waitable {
  public:
    static std::shared_ptr<Event> create(bool manual_reset, bool initially_set);
    Event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}
    // set(): a manual-reset event wakes every waiter and stays set; an auto-reset event lets
    // exactly one waiter through (now or the next one to come) and resets.
    void set();
    void reset();
    bool is_set();

  private:
    bool try_acquire_locked() override;
    bool manual_;
    bool set_;
};

// A recursive mutex owned by a thread; waiting acquires it. Named mutexes are shared
// within this process (the same name gives the same object while a handle lives).
class Mutex final : public Waitable {
  public:
    static std::shared_ptr<Mutex> create(bool initially_owned, std::string_view name = {});
    // False when the calling thread does not own it.
    bool release();

    Mutex() = default;

  private:
    bool try_acquire_locked() override;
    std::thread::id owner_{};
    int depth_ = 0;
};

// A waitable timer. set(due_ms, period_ms): signalled after due_ms, then (period > 0)
// again every period_ms. A manual-reset timer stays signalled until set() again; a
// synchronisation timer lets one waiter through per expiry.
class WaitableTimer final : public Waitable {
  public:
    static std::shared_ptr<WaitableTimer> create(bool manual_reset);
    explicit WaitableTimer(bool manual_reset) : manual_(manual_reset) {}
    void set(std::int64_t due_ms, std::int64_t period_ms = 0);
    void cancel();

  private:
    bool try_acquire_locked() override;
    std::optional<Clock::time_point> next_change_locked() const override;
    void advance_locked(Clock::time_point now);

    bool manual_;
    bool signalled_ = false;
    std::optional<Clock::time_point> due_;
    std::chrono::milliseconds period_{0};
};

// ---- Completion port -------------------------------------------------------------------

struct CompletionPacket {
    std::uint32_t byte_count = 0;
    std::uintptr_t key = 0;
    std::uintptr_t overlapped = 0;
    friend bool operator==(const CompletionPacket&, const CompletionPacket&) = default;
};

// Packets are handed out in the order posted, each to exactly one taker. It does not limit
// how many takers run at once (takers block on I/O, not on the processor).
class CompletionPort {
  public:
    static std::shared_ptr<CompletionPort> create();
    CompletionPort() = default;
    CompletionPort(const CompletionPort&) = delete;
    CompletionPort& operator=(const CompletionPort&) = delete;

    // False once the port is closed.
    bool post(const CompletionPacket& packet);
    // Takes the next packet: signalled, timed_out, or failed once the port is closed
    // (closing wakes every taker; packets still queued are dropped).
    WaitResult get(CompletionPacket& packet, std::int64_t timeout_ms = kInfinite);
    void close();
    std::size_t queued();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<CompletionPacket> packets_;
    bool closed_ = false;
};

}  // namespace platform::sys
