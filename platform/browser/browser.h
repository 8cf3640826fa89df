#pragma once
// The embedded browser of a browser control (ControlKind::browser): one headless Chromium page
// per control, driven over the DevTools protocol. One Chromium process serves every control; it
// starts on the first browser_start or browser_navigate (nothing else starts it) and is ended
// by browser_shutdown (also at process exit). When it has died, the next browser_start or
// browser_navigate starts a new one.
//
// Thread: GUI thread only; from another thread every operation fails (false / 0). Events of the
// page are raised on the control, on the GUI thread, in the order the page produced them:
// Event::browser_request_began (url, job) before every http(s) request of the page (the page
// itself, sub-resources, script requests; a redirect hop raises it again with the same job);
// Event::browser_load_ended (url, job, data = the whole response body, bytes as received) when
// a request hooked inside its request_began event has finished. A request that fails, or whose
// body the browser no longer holds, raises no load_ended. The events after a hooked request
// wait until its body has been delivered; so does the load state, so a hooked answer that came
// before the page's load event has been handed over by the time browser_is_loaded is true.
// Handlers may pump events (nested delivery keeps the order).
// Event::browser_exited (data = why, one line, GBK) when the control's page ended without being
// asked: its browser died (crashed, killed, out of memory: the kit sees its pipe close and
// reaps it), or the page's renderer crashed or the page was closed. It comes after the page's
// earlier events and after its waiting in-page requests got "". A browser ended on purpose
// (browser_shutdown, program exit, a restart after a death) raises nothing. The next
// browser_start or browser_navigate starts a new browser (or page).
//
// Texts (URLs, selectors, scripts) are GBK. A selector, URL or script reaches the page only as a
// JSON string value, never spliced into code.
// Failure: when no browser can be started (not installed, failed to start, died) every operation
// fails quietly (false / 0) and no request event is raised; browser_start_error() says why.
//
// Semantics in short: browser_is_loaded is true only after the load event of the latest
// navigation; a failed navigation (refused scheme, network or certificate error, no browser,
// browser gone) leaves it false and makes browser_load_failed true, so a poll should test both.
// page_click_element is true when an element was clicked. page_run_script returns once the
// script is sent (it runs in order with later commands). page_ajax_send takes http(s) URLs only;
// on false `done` is never called; when the browser dies, waiting ones get "" (browser_shutdown
// drops them uncalled: at exit their owners are going). browser_stop ends the latest navigation:
// when it had not loaded yet it counts as failed. browser_stop / browser_clear_cookies are false
// when no page is running (nothing to stop or clear). Dialog boxes of the page (alert, confirm,
// prompt) are dismissed at once; nobody could answer them off-screen.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/window_template.h"

namespace platform::browser {

// Settings (before the first use; later changes apply to the next start). Paths are native
// (UTF-8), as in the programs' settings.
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

// The control's web view (a handle of the control's page, stable across browser restarts);
// it does not start the browser. 0 only off the GUI thread.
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
// browser_load_ended when it has finished. False for an unknown job or outside the event, and
// when the addresses of the hooked requests still waiting would pass 8 MiB. (Of a request
// that is not hooked the kit keeps no address.)
bool browser_hook_request(std::intptr_t job);

// Ends every browser process and removes its profile; also runs at process exit.
void browser_shutdown();

// Tests: called with the operation's name ("browser_stop", ...) on every call; empty = none.
void set_call_observer_for_testing(std::function<void(std::string_view operation)> observer);
// Tests: the running browser's process id and private temporary folder (UTF-8); 0 / "" when
// none runs.
int browser_process_id_for_testing();
std::string browser_folder_for_testing();
// Tests: the bytes and entries of the kit's table of the pages' unfinished requests.
std::size_t request_table_bytes_for_testing();
std::size_t request_table_size_for_testing();

}  // namespace platform::browser
