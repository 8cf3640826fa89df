#pragma once
// The loaded MainWindow and its controls, for every folder of the program.

#include <string_view>

#include "platform/runtime/window_template.h"

namespace quivero {

// The loaded MainWindow (0 before it is loaded; a closed one keeps its id). Any thread.
platform::ui::WindowId main_window();
// Recorded by the window's created event, before any handler can ask for a control.
void set_main_window(platform::ui::WindowId window);
// A control of MainWindow by its template name (UTF-8), e.g. main_control("超级列表框1").
// Any thread. Fatal before the window is loaded.
platform::ui::ControlRef main_control(std::string_view name);

}  // namespace quivero
