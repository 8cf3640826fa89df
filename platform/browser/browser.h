#pragma once
// The embedded browser of a browser control (one browser per control). Every operation fails
// quietly (false / 0) when no browser engine is available. GUI thread.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/runtime/window_template.h"

namespace platform::browser {

// The control's web view; 0 when it has none.
using WebView = std::intptr_t;
WebView browser_web_view(ui::ControlRef browser_control);
bool browser_set_headless(WebView view, bool headless);
bool browser_stop(ui::ControlRef browser_control);
bool browser_clear_cookies(ui::ControlRef browser_control);

// Tests: called with the operation's name ("browser_stop", ...) on every call; empty = none.
void set_call_observer_for_testing(std::function<void(std::string_view operation)> observer);

}  // namespace platform::browser
