// No browser engine is driven yet: every operation fails quietly (0 / false), and each
// call is reported to the test observer so callers' order can be checked.
#include "platform/browser/browser.h"

#include <functional>
#include <string>
#include <string_view>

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

void set_browser_program(std::string) {}
void set_browser_ca_file(std::string) {}
bool browser_start(ui::ControlRef) { note("browser_start"); return false; }
std::string browser_start_error() { return "no browser engine"; }
bool browser_navigate(ui::ControlRef, std::string_view) { note("browser_navigate"); return false; }
bool browser_is_loaded(ui::ControlRef) { note("browser_is_loaded"); return false; }
bool browser_load_failed(ui::ControlRef) { note("browser_load_failed"); return true; }
bool browser_stop(ui::ControlRef) { note("browser_stop"); return false; }
bool browser_clear_cookies(ui::ControlRef) { note("browser_clear_cookies"); return false; }
WebView browser_web_view(ui::ControlRef) { note("browser_web_view"); return 0; }
bool browser_set_headless(WebView, bool) { note("browser_set_headless"); return false; }
ClickHelper click_helper_create(WebView view) { return ClickHelper{view}; }
bool page_click_element(const ClickHelper&, int, std::string_view, int) { note("page_click_element"); return false; }
void click_helper_destroy(ClickHelper& helper) { helper.view = 0; }
PageExec page_global_exec(WebView view) { return view; }
bool page_run_script(PageExec, std::string_view) { note("page_run_script"); return false; }
AjaxHelper ajax_helper_create(WebView view) { return AjaxHelper{view}; }
bool page_ajax_send(const AjaxHelper&, std::string_view, AjaxDone) { note("page_ajax_send"); return false; }
void ajax_helper_destroy(AjaxHelper& helper) { helper.view = 0; }
bool browser_hook_request(std::intptr_t) { note("browser_hook_request"); return false; }
void browser_shutdown() {}
void set_call_observer_for_testing(std::function<void(std::string_view)> o) {
    observer() = std::move(o);
}

}  // namespace platform::browser
