// The browser kit over headless Chromium: one page target per browser control, driven over
// the DevTools pipe. Everything below runs on the GUI thread except the pipe's reader, which
// only queues; the queue is worked off here in arrival order, so the page's events reach the
// handlers in the order the page made them.

#include "platform/browser/browser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/browser/chromium_process.h"
#include "platform/browser/devtools_pipe.h"
#include "platform/runtime/runtime.h"
#include "platform/text/encoding.h"

namespace platform::browser {
namespace {

using detail::ChromiumProcess;
using detail::DevToolsPipe;
using detail::Json;
using detail::json_literal;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kCallTimeout{10000};
constexpr std::chrono::milliseconds kStartTimeout{30000};
constexpr std::chrono::milliseconds kBodyTimeout{10000};
// Chromium keeps response bodies in these buffers until they are asked for; a list answer of
// several megabytes must survive a busy GUI thread.
constexpr std::int64_t kTotalBodyBuffer = std::int64_t{256} << 20;
constexpr std::int64_t kResourceBodyBuffer = std::int64_t{64} << 20;
constexpr std::size_t kMaxTrackedRequests = 100000;
// The addresses kept for hooked requests until their bodies come: a page cannot make the
// table hold more than this (a hook beyond it fails).
constexpr std::size_t kMaxHookedUrlBytes = std::size_t{8} << 20;

// Clicks element `i` (from 1) of what the selector matches; both come in as JSON values.
constexpr std::string_view kClickFunction =
    "(function(sel,i){var e=document.querySelectorAll(sel)[i-1];"
    "if(e){e.click();return true;}return false;})";
// A GET from inside the page, with its cookies; resolves with the response text ("" when
// the request failed).
constexpr std::string_view kAjaxFunction =
    "(function(u){return new Promise(function(done){var x=new XMLHttpRequest();"
    "x.open('GET',u,true);x.withCredentials=true;"
    "x.onloadend=function(){done(String(x.responseText||''));};x.send();});})";

// The events handle() looks at.
constexpr std::string_view kHandledEvents[] = {
    "Network.requestWillBeSent", "Network.loadingFinished",   "Network.loadingFailed",
    "Page.lifecycleEvent",       "Page.frameNavigated",       "Inspector.targetCrashed",
    "Inspector.detached",        "Target.detachedFromTarget", "Page.javascriptDialogOpening",
};

struct Browser {
    ChromiumProcess process;
    std::unique_ptr<DevToolsPipe> pipe;
    std::uint64_t generation = 0;
    bool close_handled = false;
};

struct Page {
    ui::ControlRef control;
    WebView view = 0;
    bool headless = true;
    // The page target; empty session = none (not started, or gone with its browser).
    std::uint64_t generation = 0;
    std::string target_id, session_id, main_frame;
    // The latest navigation.
    bool navigated = false;
    int navigate_command = 0;
    bool navigate_answered = false;
    std::string loader_id;
    bool loaded = false, failed = false;
    std::deque<std::string> loaded_loaders;  // recent main-frame loads, for a late answer
    std::map<int, AjaxDone> ajax;            // command id -> completion
};

// A request of a page between its start and its end. Only a hooked one keeps its address
// (for its load_ended event): a page's requests can be many, and their addresses long.
struct Request {
    WebView view = 0;
    std::intptr_t job = 0;
    bool hooked = false;
    std::string url;  // UTF-8, hooked requests only
};

// A request whose request_began handlers are running: the job and its address.
struct Began {
    std::intptr_t job = 0;
    const std::string* url = nullptr;
};

// A hooked request whose body is being fetched: later messages wait behind it.
struct Stall {
    int command = 0;
    WebView view = 0;
    std::intptr_t job = 0;
    std::string url;
    Clock::time_point deadline;
};

struct Kit {
    std::string program, ca_file;  // UTF-8
    std::string start_error;       // GBK
    std::shared_ptr<Browser> browser;
    std::uint64_t generations = 0;
    bool exit_hook = false;
    std::map<WebView, Page> pages;  // never erased, so references stay valid
    std::map<std::pair<int, int>, WebView> by_control;
    std::unordered_map<std::string, WebView> by_session;
    std::unordered_map<std::string, Request> requests;  // session + '|' + request id
    std::unordered_map<std::intptr_t, std::string> job_keys;
    std::size_t hooked_url_bytes = 0;  // the url sizes of the hooked requests
    std::intptr_t next_job = 1;
    std::vector<Began> began;
    std::optional<Stall> stall;
    std::atomic<bool> drain_posted{false};
    std::function<void(std::string_view)> observer;
};

// Lives to the end of the process: the exit hook and late posted tasks may still use it.
Kit& kit() {
    static Kit* k = new Kit;
    return *k;
}

void note(std::string_view operation) {
    if (kit().observer) kit().observer(operation);
}

void drain();

void post_drain() {
    if (!kit().drain_posted.exchange(true)) ui::post_to_gui_thread(drain);
}

bool is_web_url(std::string_view url) {
    auto starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::string base64_decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(in.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        const int v = value(c);
        if (v < 0) continue;  // padding, line breaks
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string text_of(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json& member(const Json& object, std::string_view key) {
    static const Json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it != object.end() ? *it : none;
}

bool live(const Page& p) {
    const auto& b = kit().browser;
    return b && !b->pipe->closed() && !p.session_id.empty() && p.generation == b->generation;
}

Page* page_of_view(WebView view) {
    auto it = kit().pages.find(view);
    return it == kit().pages.end() ? nullptr : &it->second;
}

Page& page_of_control(ui::ControlRef control) {
    Kit& k = kit();
    const auto key = std::make_pair(control.window, control.control);
    auto it = k.by_control.find(key);
    if (it != k.by_control.end()) return k.pages[it->second];
    const WebView view = static_cast<WebView>(k.pages.size() + 1);
    k.by_control[key] = view;
    Page& p = k.pages[view];
    p.control = control;
    p.view = view;
    return p;
}

// A command whose answer is needed: waits for it while the GUI goes on handling events.
std::optional<Json> call(std::string_view method, Json params, const std::string& session,
                         std::chrono::milliseconds timeout = kCallTimeout) {
    std::shared_ptr<Browser> b = kit().browser;
    if (!b) return std::nullopt;
    const int id = b->pipe->send(method, std::move(params), session, true);
    if (id == 0) return std::nullopt;
    Json reply;
    if (!b->pipe->wait_reply(
            id, timeout, [] { ui::process_pending_events(); }, reply))
        return std::nullopt;
    if (reply.contains("error") || !reply.contains("result")) return std::nullopt;
    return std::move(reply["result"]);
}

int send_async(const Page& p, std::string_view method, Json params) {
    if (!live(p)) return 0;
    return kit().browser->pipe->send(method, std::move(params), p.session_id, false);
}

// The page lost its target (browser gone, page crashed or closed): its navigation counts as
// failed unless it had loaded, and waiting in-page requests end empty.
std::vector<AjaxDone> detach_page(Page& p) {
    Kit& k = kit();
    std::vector<AjaxDone> pending;
    if (!p.session_id.empty()) {
        k.by_session.erase(p.session_id);
        const std::string prefix = p.session_id + "|";
        for (auto it = k.requests.begin(); it != k.requests.end();) {
            if (it->first.starts_with(prefix)) {
                k.job_keys.erase(it->second.job);
                k.hooked_url_bytes -= it->second.url.size();
                it = k.requests.erase(it);
            } else {
                ++it;
            }
        }
    }
    p.session_id.clear();
    p.target_id.clear();
    if (p.navigated && !p.loaded) p.failed = true;
    for (auto& [id, done] : p.ajax) pending.push_back(std::move(done));
    p.ajax.clear();
    if (k.stall && k.stall->view == p.view) {
        if (k.browser) k.browser->pipe->forget_reply(k.stall->command);
        k.stall.reset();
    }
    return pending;
}

void finish_ajax(std::vector<AjaxDone> pending) {
    for (AjaxDone& done : pending)
        if (done) done(std::string());
}

// Tells the controls whose pages ended by themselves why. Last, as handlers may do anything.
void report_exit(const std::vector<ui::ControlRef>& controls, const std::string& reason) {
    ui::EventArgs args;
    args.data = text::utf8_to_gbk(reason);
    for (const ui::ControlRef& control : controls) {
        args.source = control;
        ui::raise_event(control, ui::Event::browser_exited, args);
    }
}

// A page lost its target while the browser runs on (its renderer crashed, it was closed).
void page_lost(Page& p, const std::string& reason) {
    const ui::ControlRef control = p.control;
    const std::string target = p.target_id;
    finish_ajax(detach_page(p));
    // A crashed page stays in the browser until it is closed.
    if (kit().browser && !target.empty())
        kit().browser->pipe->send("Target.closeTarget", {{"targetId", target}}, {}, false);
    report_exit({control}, reason);
}

// The browser ended without being asked (its pipe closed: crashed, killed, out of memory):
// its pages are lost, and their controls hear why. A browser ended on purpose is no longer
// the kit's when its pipe closes, so it never comes here.
void browser_gone(const std::shared_ptr<Browser>& b) {
    if (b->close_handled) return;
    b->close_handled = true;
    // The pipe closes as the process ends; reaping it a moment later tells how it ended.
    b->process.wait_exit(1000);
    const std::string how = b->process.end_reason();
    const std::string reason =
        how.empty() ? "the browser closed its DevTools pipe" : "the browser " + how;
    std::vector<AjaxDone> pending;
    std::vector<ui::ControlRef> lost;
    for (auto& [view, p] : kit().pages) {
        if (p.generation != b->generation) continue;
        if (!p.session_id.empty()) lost.push_back(p.control);
        for (AjaxDone& d : detach_page(p)) pending.push_back(std::move(d));
    }
    finish_ajax(std::move(pending));
    report_exit(lost, reason);
}

// Ends the current browser: closes it, reaps it, removes its folder. With `notify`, waiting
// in-page requests are completed empty (not at exit, where their owners are being freed).
void end_browser(bool notify) {
    Kit& k = kit();
    std::shared_ptr<Browser> b = std::move(k.browser);
    if (!b) return;
    std::vector<AjaxDone> pending;
    for (auto& [view, p] : k.pages) {
        if (p.generation != b->generation) continue;
        std::vector<AjaxDone> more = detach_page(p);
        for (AjaxDone& d : more) pending.push_back(std::move(d));
    }
    k.stall.reset();
    k.began.clear();
    if (!b->pipe->closed()) {
        b->pipe->send("Browser.close", Json::object(), {}, false);
        b->process.wait_exit(2000);
    }
    b->pipe->close();
    b->process.stop();
    if (notify) finish_ajax(std::move(pending));
}

bool start_browser(const std::string& user_agent) {
    Kit& k = kit();
    if (k.browser && !k.browser->pipe->closed()) return true;
    if (k.browser && !k.browser->close_handled) {
        // Died before its pipe's end was worked off: its pages hear of it first.
        const std::shared_ptr<Browser> dead = k.browser;
        browser_gone(dead);
        if (k.browser && !k.browser->pipe->closed()) return true;  // a handler started one
    }
    if (k.browser) end_browser(true);
    detail::remove_stale_folders();
    auto b = std::make_shared<Browser>();
    std::string error;
    if (!b->process.start({k.program, k.ca_file, user_agent}, error)) {
        k.start_error = text::utf8_to_gbk(error);
        return false;
    }
    b->pipe = std::make_unique<DevToolsPipe>(b->process.channel());
    b->pipe->start(post_drain, [](std::string_view method) {
        for (std::string_view m : kHandledEvents)
            if (m == method) return true;
        return false;
    });
    b->generation = ++k.generations;
    k.browser = b;
    if (!k.exit_hook) {
        k.exit_hook = true;
        std::atexit([] { browser_shutdown(); });
    }
    if (!call("Browser.getVersion", Json::object(), {}, kStartTimeout)) {
        end_browser(true);
        k.start_error =
            text::utf8_to_gbk("the browser did not answer: " +
                              (k.program.empty() ? std::string("chromium") : k.program));
        return false;
    }
    k.start_error.clear();
    return true;
}

// Pages of windows that are gone give their targets back.
void close_abandoned_pages() {
    Kit& k = kit();
    for (auto& [view, p] : k.pages) {
        if (!live(p) || ui::window_exists(p.control.window)) continue;
        const std::string target = p.target_id;
        finish_ajax(detach_page(p));
        k.browser->pipe->send("Target.closeTarget", {{"targetId", target}}, {}, false);
    }
}

bool start_page(Page& p) {
    if (live(p)) return true;
    Kit& k = kit();
    const std::string user_agent = text::gbk_to_utf8(ui::control_text(p.control));
    if (!start_browser(user_agent)) return false;
    close_abandoned_pages();
    std::optional<Json> created = call("Target.createTarget", {{"url", "about:blank"}}, {});
    const std::string target = created ? text_of(*created, "targetId") : std::string();
    std::optional<Json> attached =
        target.empty()
            ? std::nullopt
            : call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {});
    const std::string session = attached ? text_of(*attached, "sessionId") : std::string();
    if (session.empty()) {
        k.start_error = text::utf8_to_gbk("the browser opened no page");
        return false;
    }
    p.generation = k.browser->generation;
    p.target_id = target;
    p.session_id = session;
    p.main_frame = target;  // a page target's main frame has the target's id
    k.by_session[session] = p.view;
    std::vector<std::pair<std::string, Json>> setup = {
        {"Network.enable",
         {{"maxTotalBufferSize", kTotalBodyBuffer},
          {"maxResourceBufferSize", kResourceBodyBuffer}}},
        {"Network.setCacheDisabled", {{"cacheDisabled", true}}},
        {"Page.enable", Json::object()},
        {"Page.setLifecycleEventsEnabled", {{"enabled", true}}},
    };
    if (!user_agent.empty())
        setup.push_back({"Emulation.setUserAgentOverride", {{"userAgent", user_agent}}});
    for (auto& [method, params] : setup) {
        if (!call(method, std::move(params), session)) {
            k.browser->pipe->send("Target.closeTarget", {{"targetId", target}}, {}, false);
            finish_ajax(detach_page(p));
            p.failed = false;
            k.start_error = text::utf8_to_gbk("the browser page could not be prepared");
            return false;
        }
    }
    return true;
}

Request* find_request(const std::string& key) {
    auto it = kit().requests.find(key);
    return it == kit().requests.end() ? nullptr : &it->second;
}

void forget_request(const std::string& key) {
    Kit& k = kit();
    auto it = k.requests.find(key);
    if (it == k.requests.end()) return;
    k.job_keys.erase(it->second.job);
    k.hooked_url_bytes -= it->second.url.size();
    k.requests.erase(it);
}

void keep_url(Request& r, const std::string& url) {
    Kit& k = kit();
    k.hooked_url_bytes = k.hooked_url_bytes - r.url.size() + url.size();
    r.url = url;
}

void request_will_be_sent(Page& p, const Json& params) {
    Kit& k = kit();
    const std::string url = text_of(member(params, "request"), "url");
    if (!is_web_url(url)) return;  // data: and the like are no requests of the network
    const std::string key = p.session_id + "|" + text_of(params, "requestId");
    Request* r = find_request(key);
    if (!r) {
        if (k.requests.size() >= kMaxTrackedRequests) {
            k.requests.clear();
            k.job_keys.clear();
            k.hooked_url_bytes = 0;
        }
        const std::intptr_t job = k.next_job;
        k.next_job = k.next_job >= 0x7FFFFFFF ? 1 : k.next_job + 1;
        r = &k.requests[key];
        r->view = p.view;
        r->job = job;
        k.job_keys[job] = key;
    }
    if (r->hooked) keep_url(*r, url);  // a redirect keeps its job and its hook
    ui::EventArgs args;
    args.source = p.control;
    args.url = text::utf8_to_gbk(url);
    args.job = r->job;
    k.began.push_back({r->job, &url});
    ui::raise_event(p.control, ui::Event::browser_request_began, args);
    const auto same = [&](const Began& b) { return b.job == args.job; };
    if (auto at = std::find_if(k.began.rbegin(), k.began.rend(), same); at != k.began.rend())
        k.began.erase(std::next(at).base());
}

// False when the queue must wait for the body of a hooked request.
bool loading_finished(Page& p, const Json& params) {
    Kit& k = kit();
    const std::string key = p.session_id + "|" + text_of(params, "requestId");
    Request* r = find_request(key);
    if (!r) return true;
    if (!r->hooked) {
        forget_request(key);
        return true;
    }
    Stall s;
    s.view = p.view;
    s.job = r->job;
    s.url = r->url;
    s.deadline = Clock::now() + kBodyTimeout;
    s.command =
        k.browser->pipe->send("Network.getResponseBody",
                              {{"requestId", text_of(params, "requestId")}}, p.session_id, true);
    forget_request(key);
    if (s.command == 0) return true;
    k.stall = std::move(s);
    ui::post_to_gui_thread(drain, static_cast<int>(kBodyTimeout.count()) + 50);
    return false;
}

void loading_failed(Page& p, const Json& params) {
    const std::string id = text_of(params, "requestId");
    forget_request(p.session_id + "|" + id);
    if (text_of(params, "type") == "Document" && !p.loader_id.empty() && id == p.loader_id &&
        !p.loaded)
        p.failed = true;
}

void main_frame_loaded(Page& p, const std::string& loader) {
    p.loaded_loaders.push_back(loader);
    if (p.loaded_loaders.size() > 16) p.loaded_loaders.pop_front();
    if (p.navigate_answered && !p.failed && loader == p.loader_id) p.loaded = true;
}

void navigate_answered(Page& p, const Json& reply) {
    p.navigate_answered = true;
    const Json& result = member(reply, "result");
    if (reply.contains("error") || !result.is_object() || !text_of(result, "errorText").empty() ||
        member(result, "isDownload") == true) {
        p.failed = true;
        return;
    }
    p.loader_id = text_of(result, "loaderId");
    if (p.loader_id.empty()) {  // the same document: nothing more loads
        p.loaded = true;
        return;
    }
    for (const std::string& l : p.loaded_loaders)
        if (l == p.loader_id) p.loaded = true;
}

// False when the queue must wait.
bool handle(const Json& message) {
    Kit& k = kit();
    const std::string session = text_of(message, "sessionId");
    const std::string method = text_of(message, "method");
    const Json& params = member(message, "params");
    if (session.empty()) {
        if (method == "Target.detachedFromTarget") {
            auto it = k.by_session.find(text_of(params, "sessionId"));
            if (it != k.by_session.end())
                page_lost(k.pages[it->second], "the browser's page was closed");
        }
        return true;
    }
    auto it = k.by_session.find(session);
    if (it == k.by_session.end()) return true;
    Page& p = k.pages[it->second];
    if (message.contains("id")) {
        const Json& number = member(message, "id");
        const int id = number.is_number_integer() ? number.get<int>() : 0;
        if (id == p.navigate_command) {
            navigate_answered(p, message);
        } else if (auto a = p.ajax.find(id); a != p.ajax.end()) {
            AjaxDone done = std::move(a->second);
            p.ajax.erase(a);
            const Json& value = member(member(member(message, "result"), "result"), "value");
            const bool threw = member(member(message, "result"), "exceptionDetails").is_object();
            std::string text =
                !threw && value.is_string() ? value.get<std::string>() : std::string();
            if (done) done(text::utf8_to_gbk(text));
        }
        return true;
    }
    if (method == "Network.requestWillBeSent") {
        request_will_be_sent(p, params);
    } else if (method == "Network.loadingFinished") {
        return loading_finished(p, params);
    } else if (method == "Network.loadingFailed") {
        loading_failed(p, params);
    } else if (method == "Page.lifecycleEvent") {
        if (text_of(params, "name") == "load" && text_of(params, "frameId") == p.main_frame)
            main_frame_loaded(p, text_of(params, "loaderId"));
    } else if (method == "Page.frameNavigated") {
        const Json& frame = member(params, "frame");
        if (!member(frame, "parentId").is_string() && !text_of(frame, "id").empty())
            p.main_frame = text_of(frame, "id");
    } else if (method == "Page.javascriptDialogOpening") {
        // Nobody can answer a box of an off-screen page, and it would halt the page: dismiss
        // it, but let a navigation leave the page.
        send_async(p, "Page.handleJavaScriptDialog",
                   {{"accept", text_of(params, "type") == "beforeunload"}});
    } else if (method == "Inspector.targetCrashed") {
        page_lost(p, "the browser's page crashed");
    } else if (method == "Inspector.detached") {
        page_lost(p, "the browser's page was detached: " + text_of(params, "reason"));
    }
    return true;
}

// The body of the hooked request at the head of the queue, once it is there.
bool finish_stall() {
    Kit& k = kit();
    if (!k.stall) return true;
    Json reply;
    const std::shared_ptr<Browser> b = k.browser;
    if (b && b->pipe->take_reply(k.stall->command, reply)) {
        Stall s = std::move(*k.stall);
        k.stall.reset();
        const Json& result = member(reply, "result");
        Page* p = page_of_view(s.view);
        if (!p || !result.is_object() || !member(result, "body").is_string()) return true;
        ui::EventArgs args;
        args.source = p->control;
        args.url = text::utf8_to_gbk(s.url);
        args.job = s.job;
        const std::string body = member(result, "body").get<std::string>();
        args.data = member(result, "base64Encoded") == true ? base64_decode(body) : body;
        ui::raise_event(p->control, ui::Event::browser_load_ended, args);
        return true;
    }
    if (!b || b->pipe->closed() || Clock::now() >= k.stall->deadline) {
        if (b) b->pipe->forget_reply(k.stall->command);
        k.stall.reset();
        return true;
    }
    return false;
}

void drain() {
    Kit& k = kit();
    k.drain_posted = false;
    for (;;) {
        if (!finish_stall()) return;
        const std::shared_ptr<Browser> b = k.browser;
        if (!b) return;
        Json message;
        if (!b->pipe->pop(message)) {
            if (b->pipe->closed()) browser_gone(b);
            return;
        }
        handle(message);
    }
}

}  // namespace

void set_browser_program(std::string path) { kit().program = std::move(path); }
void set_browser_ca_file(std::string path) { kit().ca_file = std::move(path); }

bool browser_start(ui::ControlRef browser_control) {
    note("browser_start");
    if (!ui::is_gui_thread()) return false;
    return start_page(page_of_control(browser_control));
}

std::string browser_start_error() { return kit().start_error; }

bool browser_navigate(ui::ControlRef browser_control, std::string_view url) {
    note("browser_navigate");
    if (!ui::is_gui_thread()) return false;
    Page& p = page_of_control(browser_control);
    const std::string target = text::gbk_to_utf8(url);
    p.navigated = true;
    p.loaded = false;
    p.failed = true;
    p.navigate_answered = false;
    p.navigate_command = 0;
    p.loader_id.clear();
    if (!is_web_url(target) || !start_page(p)) return false;
    p.failed = false;
    p.navigate_command = send_async(p, "Page.navigate", {{"url", target}});
    if (p.navigate_command == 0) p.failed = true;
    return p.navigate_command != 0;
}

bool browser_is_loaded(ui::ControlRef browser_control) {
    note("browser_is_loaded");
    if (!ui::is_gui_thread()) return false;
    const Page& p = page_of_control(browser_control);
    return live(p) && p.loaded;
}

bool browser_load_failed(ui::ControlRef browser_control) {
    note("browser_load_failed");
    if (!ui::is_gui_thread()) return false;
    const Page& p = page_of_control(browser_control);
    return p.failed || (p.navigated && !live(p));
}

bool browser_stop(ui::ControlRef browser_control) {
    note("browser_stop");
    if (!ui::is_gui_thread()) return false;
    Page& p = page_of_control(browser_control);
    if (!live(p)) return false;
    // A stopped page never fires its load event: the navigation ends unfinished.
    if (p.navigated && !p.loaded) p.failed = true;
    return call("Page.stopLoading", Json::object(), p.session_id).has_value();
}

bool browser_clear_cookies(ui::ControlRef browser_control) {
    note("browser_clear_cookies");
    if (!ui::is_gui_thread()) return false;
    const Page& p = page_of_control(browser_control);
    return live(p) && call("Network.clearBrowserCookies", Json::object(), p.session_id).has_value();
}

WebView browser_web_view(ui::ControlRef browser_control) {
    note("browser_web_view");
    if (!ui::is_gui_thread()) return 0;
    return page_of_control(browser_control).view;
}

bool browser_set_headless(WebView view, bool headless) {
    note("browser_set_headless");
    if (!ui::is_gui_thread()) return false;
    Page* p = page_of_view(view);
    if (!p) return false;
    p->headless = headless;
    return true;
}

ClickHelper click_helper_create(WebView view) { return ClickHelper{view}; }

bool page_click_element(const ClickHelper& helper, int selector_kind, std::string_view selector,
                        int index) {
    note("page_click_element");
    if (!ui::is_gui_thread() || selector_kind != 2 || index < 1) return false;
    const Page* p = page_of_view(helper.view);
    if (!p || !live(*p)) return false;
    const std::string expression = std::string(kClickFunction) + "(" +
                                   json_literal(text::gbk_to_utf8(selector)) + "," +
                                   std::to_string(index) + ")";
    std::optional<Json> r = call(
        "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, p->session_id);
    return r && member(member(*r, "result"), "value") == true;
}

void click_helper_destroy(ClickHelper& helper) { helper.view = 0; }

PageExec page_global_exec(WebView view) { return view; }

bool page_run_script(PageExec exec, std::string_view script) {
    note("page_run_script");
    if (!ui::is_gui_thread()) return false;
    const Page* p = page_of_view(exec);
    if (!p) return false;
    return send_async(*p, "Runtime.evaluate", {{"expression", text::gbk_to_utf8(script)}}) != 0;
}

AjaxHelper ajax_helper_create(WebView view) { return AjaxHelper{view}; }

bool page_ajax_send(const AjaxHelper& helper, std::string_view url, AjaxDone done) {
    note("page_ajax_send");
    if (!ui::is_gui_thread()) return false;
    Page* p = page_of_view(helper.view);
    const std::string target = text::gbk_to_utf8(url);
    if (!p || !is_web_url(target)) return false;
    const std::string expression = std::string(kAjaxFunction) + "(" + json_literal(target) + ")";
    const int id =
        send_async(*p, "Runtime.evaluate",
                   {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (id == 0) return false;
    p->ajax[id] = std::move(done);
    return true;
}

void ajax_helper_destroy(AjaxHelper& helper) { helper.view = 0; }

bool browser_hook_request(std::intptr_t job) {
    note("browser_hook_request");
    Kit& k = kit();
    if (!ui::is_gui_thread()) return false;
    const auto began = std::find_if(k.began.rbegin(), k.began.rend(),
                                    [&](const Began& b) { return b.job == job; });
    if (began == k.began.rend()) return false;
    auto key = k.job_keys.find(job);
    if (key == k.job_keys.end()) return false;
    Request* r = find_request(key->second);
    if (!r) return false;
    if (!r->hooked && k.hooked_url_bytes + began->url->size() > kMaxHookedUrlBytes) return false;
    r->hooked = true;
    keep_url(*r, *began->url);
    return true;
}

void browser_shutdown() { end_browser(false); }

void set_call_observer_for_testing(std::function<void(std::string_view)> o) {
    kit().observer = std::move(o);
}

int browser_process_id_for_testing() {
    const auto& b = kit().browser;
    // A browser that died has been reaped: none runs.
    return b && b->process.pid() > 0 ? static_cast<int>(b->process.pid()) : 0;
}

std::size_t request_table_bytes_for_testing() {
    const Kit& k = kit();
    std::size_t bytes = 0;
    for (const auto& [key, r] : k.requests)
        bytes += sizeof(key) + sizeof(r) + key.capacity() + r.url.capacity();
    for (const auto& [job, key] : k.job_keys) bytes += sizeof(job) + sizeof(key) + key.capacity();
    return bytes;
}

std::size_t request_table_size_for_testing() { return kit().requests.size(); }

std::string browser_folder_for_testing() {
    const auto& b = kit().browser;
    return b ? b->process.folder() : std::string();
}

}  // namespace platform::browser
