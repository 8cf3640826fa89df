#pragma once
// The program's globals in one state object, made by init_globals and freed by free_globals.
// Flags and counters that worker threads read are atomics; download_subfolder, which download
// threads read, is guarded. The other texts belong to the GUI thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/shared_text.h"
#include "platform/system/system.h"

namespace quivero {

// One critical section (recursive for its owner thread).
struct Lock {
    platform::sys::CriticalSection section;
};

using platform::sys::SharedText;

struct QuiveroGlobals {
    std::atomic<int> active_downloads{0};  // under download_lock
    Lock* download_lock = nullptr;         // owned by lock_list; null until the window exists
    SharedText download_subfolder;         // "下载\单个作品", "下载\" + nickname, ...
    std::string export_name;
    std::atomic<bool> listing_finished{false};
    std::atomic<bool> running{false};
    std::string user_uid;
    std::string current_url;
    std::atomic<bool> is_musician{false};
    std::string expected_has_more;
    std::string watched_api_path;
    std::string last_has_more;
    std::atomic<bool> parsing{false};
    Lock* idle_lock = nullptr;  // owned by lock_list; guards idle_ticks
    std::atomic<int> idle_ticks{0};
    std::uint64_t query_generation = 0;            // GUI thread: raised by every 查询
    std::vector<std::unique_ptr<Lock>> lock_list;  // every lock of create_lock, freed once
};

// The state object; valid from init_globals to free_globals (any thread).
QuiveroGlobals& globals();

// Makes a fresh state object (locks not yet created: main_window_created makes them).
void init_globals();
// The exit routine: clears running and parsing, waits (handling events, at most
// kThreadWaitAtExitMs) for the threads the program started, then frees the state object and
// every lock once. If threads are still running after that, the state is kept (never freed
// under a running thread) and the process ends at once with code 0.
void free_globals();
inline constexpr int kThreadWaitAtExitMs = 20000;

// A new lock, recorded in lock_list (GUI thread).
Lock* create_lock();
// Enter and leave a lock's critical section (any thread; a null lock does nothing).
void enter_lock(Lock* lock);
void leave_lock(Lock* lock);

// COM for the calling thread: nothing to do on this platform; kept as hooks (any thread).
void com_initialize();
void com_uninitialize();

}  // namespace quivero
