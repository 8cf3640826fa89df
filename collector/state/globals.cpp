#include "collector/state/globals.h"

#include <cstdlib>

#include "platform/runtime/runtime.h"

namespace quivero {
namespace {

// Atomic so that workers reading it and the GUI thread (re)making it never race.
std::atomic<QuiveroGlobals*> g_state{nullptr};
std::mutex g_state_mutex;

}  // namespace

QuiveroGlobals& globals() {
    QuiveroGlobals* state = g_state.load(std::memory_order_acquire);
    if (state) return *state;
    // Code used before program start (a unit under test) still gets a state object.
    std::lock_guard guard(g_state_mutex);
    state = g_state.load(std::memory_order_acquire);
    if (!state) {
        state = new QuiveroGlobals;
        g_state.store(state, std::memory_order_release);
    }
    return *state;
}

void init_globals() {
    std::lock_guard guard(g_state_mutex);
    QuiveroGlobals* old = g_state.exchange(new QuiveroGlobals, std::memory_order_acq_rel);
    delete old;
}

void free_globals() {
    QuiveroGlobals* state = g_state.load(std::memory_order_acquire);
    if (!state) return;
    // Workers test these between their steps: they finish the step they are in and end.
    state->running = false;
    state->parsing = false;
    std::function<void()> pump;
    if (platform::ui::is_gui_thread()) pump = [] { platform::ui::process_pending_events(); };
    if (!platform::sys::wait_for_threads(kThreadWaitAtExitMs, pump)) {
        // A worker is stuck (e.g. in a transfer that does not end): freeing the state under
        // it would be a use after free, so leave it alone and end the process here.
        std::_Exit(0);
    }
    std::lock_guard guard(g_state_mutex);
    state = g_state.exchange(nullptr, std::memory_order_acq_rel);
    // lock_list owns every lock; download_lock and idle_lock only point into it.
    delete state;
}

Lock* create_lock() {
    QuiveroGlobals& g = globals();
    g.lock_list.push_back(std::make_unique<Lock>());
    return g.lock_list.back().get();
}

void enter_lock(Lock* lock) {
    if (lock) lock->section.enter();
}

void leave_lock(Lock* lock) {
    if (lock) lock->section.leave();
}

void com_initialize() {}
void com_uninitialize() {}

}  // namespace quivero
