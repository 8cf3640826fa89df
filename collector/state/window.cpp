#include "collector/state/window.h"

#include <atomic>

#include "platform/runtime/runtime.h"

namespace quivero {
namespace {

std::atomic<platform::ui::WindowId> g_main_window{0};

}  // namespace

platform::ui::WindowId main_window() { return g_main_window.load(); }

void set_main_window(platform::ui::WindowId window) { g_main_window = window; }

platform::ui::ControlRef main_control(std::string_view name) {
    return platform::ui::control(main_window(), name);
}

}  // namespace quivero
