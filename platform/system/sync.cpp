/*
 * Blocking waits with time limits, and the objects built on them. Waitable::wait is the shared
 * loop: under the object's mutex_ it asks try_acquire_locked() for the signal and otherwise sleeps
 * on changed_. A change that can satisfy a waiter is therefore made under mutex_ and followed by a
 * notify, while next_change_locked() covers the mere passing of time. CompletionPort follows the
 * same pattern with a mutex and queue of its own.
 */
#include "platform/system/sync.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>

namespace platform::sys {
namespace {

using Clock = std::chrono::steady_clock;

// Longer limits are as good as none and would overflow the clock arithmetic.
constexpr std::int64_t kLongestLimitMs = std::int64_t{1} << 40;

std::optional<Clock::time_point> deadline_after(std::int64_t timeout_ms) {
    if (timeout_ms < 0 || timeout_ms > kLongestLimitMs) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

std::atomic<std::uint64_t> g_next_thread_id{1};
thread_local std::uint64_t t_thread_id = 0;

// 0 passes through and keeps the system default. With 4096-byte pages and a 16384-byte minimum, a
// request of 100000 leaves a remainder of 1696, so 2400 is added and the result is 102400.
std::size_t usable_stack_size(std::size_t requested) {
    if (requested == 0) return 0;
    const long page_value = sysconf(_SC_PAGESIZE);
    const std::size_t page = page_value > 0 ? static_cast<std::size_t>(page_value) : 4096;
    std::size_t size = std::max<std::size_t>(requested, PTHREAD_STACK_MIN);
    if (size % page != 0) size += page - size % page;
    return size;
}

}  // namespace

WaitResult Waitable::wait(std::int64_t timeout_ms) {
    const std::optional<Clock::time_point> deadline = deadline_after(timeout_ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tested before the clock, so a limit of 0 still takes a signal that is present. The loop
        // also absorbs wake-ups after which another thread has already taken the signal.
        if (try_acquire_locked()) return WaitResult::signalled;
        const Clock::time_point now = Clock::now();
        if (deadline && now >= *deadline) return WaitResult::timed_out;
        std::optional<Clock::time_point> until = deadline;
        if (const auto change = next_change_locked(); change && (!until || *change < *until))
            until = change;
        if (until)
            changed_.wait_until(lock, *until);
        else
            changed_.wait(lock);
    }
}

WaitResult wait_pumping(Waitable& object, std::int64_t timeout_ms,
                        const std::function<void()>& pump, std::int64_t slice_ms) {
    if (!pump) return object.wait(timeout_ms);
    const std::optional<Clock::time_point> deadline = deadline_after(timeout_ms);
    const std::int64_t slice = std::max<std::int64_t>(1, slice_ms);
    WaitResult result = object.wait(0);
    while (result == WaitResult::timed_out) {
        pump();
        std::int64_t wait_ms = slice;
        if (deadline) {
            // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
            // With a limit of 25, a slice of 10 and a pump that takes no time, the waits are 10,
            // 10 and 5.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return object.wait(0);
            wait_ms = std::min<std::int64_t>(wait_ms, left);
        }
        result = object.wait(wait_ms);
    }
    return result;
}

void sleep_ms(std::int64_t milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Thread ----------------------------------------------------------------------------

Thread::Thread(Body body, std::size_t stack_size, std::uint64_t id)
    : body_(std::move(body)), stack_size_(stack_size), id_(id) {}

std::shared_ptr<Thread> Thread::start(Body body, bool suspended, std::size_t stack_size) {
    if (!body) return nullptr;
    std::shared_ptr<Thread> thread;
    try {
        thread.reset(new Thread(std::move(body), stack_size, g_next_thread_id.fetch_add(1)));
    } catch (...) {
        return nullptr;
    }
    if (suspended) return thread;
    std::lock_guard lock(thread->mutex_);
    if (!thread->launch_locked()) return nullptr;
    return thread;
}

std::uint64_t Thread::current_id() {
    if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(1);
    return t_thread_id;
}

bool Thread::resume() {
    std::lock_guard lock(mutex_);
    if (launched_) return false;
    return launch_locked();
}

// Called with mutex_ held and with the object already owned by a shared_ptr, which
// shared_from_this() needs. The new thread stops at the same mutex in run(), so launched_ is set
// before the body starts. After a failure launched_ stays false and resume() may try again.
bool Thread::launch_locked() {
    // The running thread keeps its object alive, so closing every handle lets it run on.
    auto* self = new (std::nothrow) std::shared_ptr<Thread>(shared_from_this());
    if (!self) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete self;
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (const std::size_t size = usable_stack_size(stack_size_); size != 0)
        pthread_attr_setstacksize(&attributes, size);  // the default stack when refused
    pthread_t system_thread;
    const int rc = pthread_create(&system_thread, &attributes, &Thread::entry, self);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        delete self;
        return false;
    }
    launched_ = true;
    return true;
}

void* Thread::entry(void* raw) {
    // The handle moves from the heap to this stack frame. If it is the last one, the Thread is
    // destroyed when entry() ends, after run() has let go of mutex_.
    std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(raw));
    delete static_cast<std::shared_ptr<Thread>*>(raw);
    self->run();
    return nullptr;
}

void Thread::run() {
    t_thread_id = id_;
    Body body;
    {
        // The body is moved out under the lock and runs without it, so finished() and exit_code()
        // are not blocked meanwhile.
        std::lock_guard lock(mutex_);
        body.swap(body_);
    }
    std::uint32_t code = kThreadExceptionExitCode;
    try {
        code = body();
    } catch (...) {
    }
    // What the body captured is gone before a waiter wakes.
    body = nullptr;
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    finished_ = true;
    changed_.notify_all();
}

bool Thread::finished() {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<std::uint32_t> Thread::exit_code() {
    std::lock_guard lock(mutex_);
    if (!finished_) return std::nullopt;
    return exit_code_;
}

// ---- Event -----------------------------------------------------------------------------

std::shared_ptr<Event> Event::create(bool manual_reset, bool initially_set) {
    try {
        return std::make_shared<Event>(manual_reset, initially_set);
    } catch (...) {
        return nullptr;
    }
}

// Waiters are all woken in both modes. For an auto-reset event the first one to get mutex_ clears
// set_ and the others sleep again; two calls with no wait between them count as one signal.
void Event::set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::is_set() {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::try_acquire_locked() {
    if (!set_) return false;
    if (!manual_) set_ = false;
    return true;
}

// ---- Mutex -----------------------------------------------------------------------------

namespace {
struct NamedMutexes {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Mutex>, std::less<>> by_name;
};
NamedMutexes& named_mutexes() {
    static NamedMutexes* table = new NamedMutexes;  // never destroyed: used until exit
    return *table;
}
}  // namespace

std::shared_ptr<Mutex> Mutex::create(bool initially_owned, std::string_view name) {
    try {
        std::shared_ptr<Mutex> mutex;
        if (name.empty()) {
            mutex = std::make_shared<Mutex>();
        } else {
            NamedMutexes& table = named_mutexes();
            // Held from the lookup to the insertion, so two threads that ask for the same new name
            // get one object.
            std::lock_guard lock(table.mutex);
            auto it = table.by_name.find(name);
            if (it != table.by_name.end()) {
                if (auto existing = it->second.lock()) return existing;  // ownership not asked for
            }
            // Forget names whose mutexes are gone, so the table stays small.
            std::erase_if(table.by_name, [](const auto& entry) { return entry.second.expired(); });
            mutex = std::make_shared<Mutex>();
            table.by_name[std::string(name)] = mutex;
        }
        if (initially_owned) mutex->wait(0);
        return mutex;
    } catch (...) {
        return nullptr;
    }
}

// depth_ 0 means free. A further wait by the owner counts up and needs a release() of its own; at
// INT_MAX it is refused, so the count cannot overflow.
bool Mutex::try_acquire_locked() {
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ == 0) {
        owner_ = me;
        depth_ = 1;
        return true;
    }
    if (owner_ != me || depth_ == INT_MAX) return false;
    ++depth_;
    return true;
}

bool Mutex::release() {
    std::lock_guard lock(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        changed_.notify_all();
    }
    return true;
}

// ---- WaitableTimer ---------------------------------------------------------------------

std::shared_ptr<WaitableTimer> WaitableTimer::create(bool manual_reset) {
    try {
        return std::make_shared<WaitableTimer>(manual_reset);
    } catch (...) {
        return nullptr;
    }
}

// Drops an unconsumed signal of the earlier setting. A negative due time counts as 0, so the timer
// is due at once. The notify makes sleeping waiters work out their wake-up time again.
void WaitableTimer::set(std::int64_t due_ms, std::int64_t period_ms) {
    std::lock_guard lock(mutex_);
    signalled_ = false;
    due_ = Clock::now() +
           std::chrono::milliseconds(std::clamp<std::int64_t>(due_ms, 0, kLongestLimitMs));
    period_ = std::chrono::milliseconds(std::clamp<std::int64_t>(period_ms, 0, kLongestLimitMs));
    changed_.notify_all();
}

void WaitableTimer::cancel() {
    std::lock_guard lock(mutex_);
    due_.reset();
}

// No thread drives the timer; its state catches up with the clock when a waiter tests it. With due
// 100, period 50 and now 230, behind is 130 / 50 = 2, so the next due moment is 100 + 3 * 50 =
// 250, the first one after now.
void WaitableTimer::advance_locked(Clock::time_point now) {
    if (!due_ || now < *due_) return;
    signalled_ = true;
    if (period_.count() > 0) {
        // Missed periods fold into one signal.
        const auto behind = (now - *due_) / period_;
        *due_ += period_ * (behind + 1);
    } else {
        due_.reset();
    }
}

bool WaitableTimer::try_acquire_locked() {
    advance_locked(Clock::now());
    if (!signalled_) return false;
    if (!manual_) signalled_ = false;
    return true;
}

// wait() asks this after try_acquire_locked() has moved due_ past the present, so the waiter
// sleeps towards a moment still to come.
std::optional<std::chrono::steady_clock::time_point> WaitableTimer::next_change_locked() const {
    return due_;
}

// ---- CompletionPort --------------------------------------------------------------------

std::shared_ptr<CompletionPort> CompletionPort::create() {
    try {
        return std::make_shared<CompletionPort>();
    } catch (...) {
        return nullptr;
    }
}

bool CompletionPort::post(const CompletionPacket& packet) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    try {
        packets_.push_back(packet);
    } catch (...) {
        return false;
    }
    changed_.notify_one();
    return true;
}

// `packet` is written only on signalled. The predicate is tested once more when the deadline
// passes, so a packet that came in just then is still handed out.
WaitResult CompletionPort::get(CompletionPacket& packet, std::int64_t timeout_ms) {
    const std::optional<Clock::time_point> deadline = deadline_after(timeout_ms);
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return closed_ || !packets_.empty(); };
    if (deadline) {
        if (!changed_.wait_until(lock, *deadline, ready)) return WaitResult::timed_out;
    } else {
        changed_.wait(lock, ready);
    }
    if (closed_) return WaitResult::failed;
    packet = packets_.front();
    packets_.pop_front();
    return WaitResult::signalled;
}

void CompletionPort::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    packets_.clear();
    changed_.notify_all();
}

std::size_t CompletionPort::queued() {
    std::lock_guard lock(mutex_);
    return packets_.size();
}

}  // namespace platform::sys
