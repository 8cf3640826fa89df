#pragma once
// Waiting on the GUI thread for something the event loop brings about.

#include <chrono>
#include <functional>

#include "platform/runtime/runtime.h"

namespace support {

// Handles events until `done` holds or about `timeout_ms` passed; false on time-out.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ui::wait_pumping(5);
    }
    return true;
}

}  // namespace support
