#pragma once
// The embedded browser of a browser control (ControlKind::browser): one headless Chromium page
// per control, driven over the DevTools protocol. The browser process starts on first use.
//
// Thread: GUI thread only. Events of the page are raised on the control, on the GUI thread, in
// the order the page produced them: Event::browser_request_began (url, job) before every request
// of the page (the page itself, sub-resources, script requests); Event::browser_load_ended (url,
// job, data = the whole response body) when a request hooked inside its request_began event has
// finished.
//
// Texts (URLs, selectors, scripts) are GBK. A selector, URL or script reaches the page only as a
// JSON string value, never spliced into code.
// Failure: when no browser can be started (not installed, failed to start, died) every operation
// fails quietly (false / 0) and no event is raised; browser_start_error() says why.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/window_template.h"

namespace platform::browser {

// Settings (before the first use; later changes apply to the next start).
// The browser executable; empty = the first of chromium, chromium-browser, google-chrome on PATH.
void set_browser_program(std::string path);
// An extra trusted CA file (PEM), beside the system store; empty = none.
void set_browser_ca_file(std::string path);

// Starts the control's browser when it has none (navigate does it too). False when none could be
// started; browser_start_error() then holds one line (GBK) saying why.
bool browser_start(ui::ControlRef browser_control);
std::string browser_start_error();

// Starts loading the URL (http or https only) and returns at once.
bool browser_navigate(ui::ControlRef browser_control, std::string_view url);
// True once the page of the latest navigation has finished loading.
bool browser_is_loaded(ui::ControlRef browser_control);
// True when the latest navigation failed (no browser, network error, not http(s)).
bool browser_load_failed(ui::ControlRef browser_control);
bool browser_stop(ui::ControlRef browser_control);           // stops loading
bool browser_clear_cookies(ui::ControlRef browser_control);  // every cookie of the browser

// The control's web view; 0 when it has none (no browser started yet counts as none only when
// it cannot be started).
using WebView = std::intptr_t;
WebView browser_web_view(ui::ControlRef browser_control);
// Records the mode; the page always stays off-screen.
bool browser_set_headless(WebView view, bool headless);

// Clicks element `index` (from 1) of what a selector of `selector_kind` (2 = CSS selector)
// matches in the page; nothing happens when nothing matches.
struct ClickHelper {
    WebView view = 0;
};
ClickHelper click_helper_create(WebView view);
bool page_click_element(const ClickHelper& helper, int selector_kind, std::string_view selector,
                        int index);
void click_helper_destroy(ClickHelper& helper);

// Runs a script in the page's global scope; the result is not used.
using PageExec = std::intptr_t;
PageExec page_global_exec(WebView view);
bool page_run_script(PageExec exec, std::string_view script);

// An asynchronous GET sent from inside the page (its cookies and origin). The request passes
// through the request events like any other; `done` gets the response text (GBK) on the GUI
// thread when it ends (empty on failure). Returns at once.
struct AjaxHelper {
    WebView view = 0;
};
using AjaxDone = std::function<void(const std::string& response_text)>;
AjaxHelper ajax_helper_create(WebView view);
bool page_ajax_send(const AjaxHelper& helper, std::string_view url, AjaxDone done);
void ajax_helper_destroy(AjaxHelper& helper);

// Inside a browser_request_began handler only: the body of that request (job) is handed to
// browser_load_ended when it has finished. False for an unknown job or outside the event.
bool browser_hook_request(std::intptr_t job);

// Ends every browser process and removes its profile; also runs at process exit.
void browser_shutdown();

// Tests: called with the operation's name ("browser_stop", ...) on every call; empty = none.
void set_call_observer_for_testing(std::function<void(std::string_view operation)> observer);

}  // namespace platform::browser
