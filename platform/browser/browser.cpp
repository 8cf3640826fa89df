// No browser engine is driven yet: every operation fails quietly (0 / false), and each
// call is reported to the test observer so callers' order can be checked.
#include <functional>
#include <string_view>

#include "platform/browser/browser.h"

namespace platform::browser {
namespace {

std::function<void(std::string_view)>& observer() {
    static std::function<void(std::string_view)> o;
    return o;
}

void note(std::string_view operation) {
    if (observer()) observer()(operation);
}

}  // namespace

WebView browser_web_view(ui::ControlRef) {
    note("browser_web_view");
    return 0;
}
bool browser_set_headless(WebView, bool) {
    note("browser_set_headless");
    return false;
}
bool browser_stop(ui::ControlRef) {
    note("browser_stop");
    return false;
}
bool browser_clear_cookies(ui::ControlRef) {
    note("browser_clear_cookies");
    return false;
}
void set_call_observer_for_testing(std::function<void(std::string_view)> o) {
    observer() = std::move(o);
}

}  // namespace platform::browser
